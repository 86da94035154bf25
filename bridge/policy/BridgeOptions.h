#pragma once
// mykad-bridge's command line: [--port N] [--allow-origin ORIGIN]... [--config FILE]
//
//   parse_options(args)           the options, a help request, or a usage error
//   make_policy(options, config)  the port and grants they add up to

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bridge/policy/Config.h"
#include "bridge/policy/Policy.h"

namespace bridge {

struct Options {
    std::optional<std::uint16_t> port;
    std::vector<std::string> allow_origins;
    std::optional<std::string> config;
};

struct HelpRequest {};
struct VersionRequest {};
struct UsageError {
    std::string message;
};
using ParsedOptions = std::variant<Options, HelpRequest, VersionRequest, UsageError>;

ParsedOptions parse_options(const std::vector<std::string>& args);

std::string help_text(const std::string& prog);

/// The port (--port, else the config's, else 24880) and the grants: the config's, and every
/// field and the photo for each --allow-origin.
Policy make_policy(const Options& options, const Config& config);

}  // namespace bridge
