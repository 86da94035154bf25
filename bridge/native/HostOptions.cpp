/*
 * Reads the host's arguments from left to right and words its help. Help, version or a --config
 * without a value ends the scan at once; unknown words are passed over, and a later --config
 * replaces an earlier one.
 */
#include "bridge/native/HostOptions.h"

namespace bridge {

ParsedHostOptions parse_host_options(const std::vector<std::string>& args) {
    HostOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "-h" || word == "--help") {
            return HelpRequest{};
        }
        if (word == "--version") {
            return VersionRequest{};
        }
        if (word == "--config") {
            if (i + 1 >= args.size()) {
                return UsageError{"--config needs a value"};
            }
            // The next word is taken whatever it looks like: "--config --help" names a file called
            // "--help", and the step of i keeps it from being read as an option.
            options.config = args[++i];
        } else if (word.starts_with("--config=")) {
            // Nine characters are "--config=" itself, so "--config=a.json" gives "a.json".
            options.config = word.substr(9);
        }
        // Anything else is the browser's, and not ours to refuse.
    }
    return options;
}

std::string host_help_text(const std::string& prog) {
    return "usage: " + prog +
           " [--config FILE]\n"
           "\n"
           "The browser's native messaging host for the MyKad: started by the browser for the "
           "Tavrin extension, it answers on standard input and output. Not meant to be run by "
           "hand.\n"
           "\n"
           "options:\n"
           "  -h, --help      show this help message and exit\n"
           "  --version       show the program's version and exit\n"
           "  --config FILE   the grants (default: the machine's config, else the user's)\n";
}

}  // namespace bridge
