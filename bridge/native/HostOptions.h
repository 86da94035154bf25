#pragma once
// mykad-host's command line. The browser starts it with arguments of its own (Chrome on Windows:
// the caller's origin and --parent-window=N; Firefox: the manifest's path and the extension's
// ID), none of which the host needs: they are accepted and ignored. What the host reads itself
// is --config FILE (else the config places), --help and --version.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bridge/policy/BridgeOptions.h"

namespace bridge {

struct HostOptions {
    std::optional<std::string> config;
};

using ParsedHostOptions = std::variant<HostOptions, HelpRequest, VersionRequest, UsageError>;

ParsedHostOptions parse_host_options(const std::vector<std::string>& args);

std::string host_help_text(const std::string& prog);

}  // namespace bridge
