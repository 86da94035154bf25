#pragma once
// The bridge's configuration file: the port and, per origin, the fields and photo granted and
// whether its pages may read from inside a frame of a page that is not granted.
//
//   {"port": 24880, "origins": {"https://clinic.example": {"fields": ["name", "nric"], "photo":
//   true, "frames": false}}, "allow_insecure_origins": false}
//
//   parse_config(text, file)   the config, or a message naming the file and the fault
//   load_config(file)          the same, read from the file

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "bridge/policy/Policy.h"

namespace bridge {

/// Whether plain http:// origins other than this computer's own may be granted: anyone on the
/// network path of such a page could read the card through it.
enum class InsecureOrigins { Refused, Allowed };

struct Config {
    std::optional<std::uint16_t> port;
    std::map<std::string, Grant, std::less<>> origins;
    InsecureOrigins insecure_origins = InsecureOrigins::Refused;
};

/// A config, or the message that stops the program: "config FILE: FAULT".
using ConfigResult = tl::expected<Config, std::string>;

ConfigResult parse_config(std::string_view text, const std::string& file);
ConfigResult load_config(const std::filesystem::path& file);

}  // namespace bridge
