/*
 * Turns the command line into options, and later merges those with the loaded config into the
 * policy. parse_options stops at the first help request, version request or fault, so its result
 * is either the complete options or one other outcome. The file named by --config is only recorded
 * here, not opened. In make_policy the command line wins over the config, for the port and for an
 * origin that both name.
 */
#include "bridge/policy/BridgeOptions.h"

#include <algorithm>
#include <cctype>

namespace bridge {
namespace {

std::optional<std::uint16_t> parse_port(const std::string& text) {
    // At most five digits reach std::stoul, so it cannot throw: 99999 converts and is then refused
    // by the range test, while a sign or a space fails here.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        })) {
        return std::nullopt;
    }
    const unsigned long value = std::stoul(text);
    if (value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string word = args[i];
        if (word == "-h" || word == "--help") {
            return HelpRequest{};
        }
        if (word == "--version") {
            return VersionRequest{};
        }
        // "--port=80" is split into "--port" and "80" at the first '='. "--port=" gives an empty
        // value, not a missing one, so it does not take the next argument.
        std::optional<std::string> value;
        if (const std::size_t equals = word.find('=');
            word.starts_with("--") && equals != std::string::npos) {
            value = word.substr(equals + 1);
            word.resize(equals);
        }
        if (word != "--port" && word != "--allow-origin" && word != "--config") {
            return UsageError{"unknown argument: " + args[i]};
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                return UsageError{word + " needs a value"};
            }
            // The next argument is taken whatever it looks like: "--config --help" names a file
            // called "--help".
            value = args[++i];
        }
        if (word == "--port") {
            // A repeated --port replaces the earlier one, while each --allow-origin is added to
            // the list.
            options.port = parse_port(*value);
            if (!options.port) {
                return UsageError{"--port takes a number from 1 to 65535, not '" + *value + "'"};
            }
        } else if (word == "--allow-origin") {
            if (const auto fault = origin_fault(*value)) {
                return UsageError{"--allow-origin '" + *value + "': " + *fault};
            }
            if (insecure_origin(*value)) {
                return UsageError{"--allow-origin '" + *value +
                                  "': plain http:// on another computer; serve it over https://, "
                                  "or grant it in a config with \"allow_insecure_origins\": true"};
            }
            options.allow_origins.push_back(*value);
        } else {
            options.config = *value;
        }
    }
    return options;
}

std::string help_text(const std::string& prog) {
    return "usage: " + prog +
           " [--port N] [--allow-origin ORIGIN]... [--config FILE]\n"
           "\n"
           "Serve the MyKad in this computer's reader to allowed web pages, on 127.0.0.1 and ::1 "
           "only.\n"
           "\n"
           "options:\n"
           "  -h, --help             show this help message and exit\n"
           "  --version              show the program's version and exit\n"
           "  --port N               port to listen on (default: the config's, else 24880)\n"
           "  --allow-origin ORIGIN  let pages of ORIGIN (scheme://host[:port]) read every field "
           "and the photo; for demos\n"
           "  --config FILE          JSON config: {\"port\": N, \"origins\": {ORIGIN: "
           "{\"fields\": [...], \"photo\": true}}, \"allow_insecure_origins\": false}\n";
}

Policy make_policy(const Options& options, const Config& config) {
    Policy policy;
    policy.port = options.port.value_or(config.port.value_or(DEFAULT_PORT));
    policy.origins = config.origins;
    for (const std::string& origin : options.allow_origins) {
        // Replaces the config's grant for the same origin instead of merging with it: an origin
        // limited to "name" in the config gets the full grant.
        policy.origins.insert_or_assign(origin, full_grant());
    }
    return policy;
}

}  // namespace bridge
