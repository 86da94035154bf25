#pragma once
// The command-line tool `mykad`: lists the readers, or reads a card and prints it as JSON.
//
//   main(args, prog)      runs the tool on its arguments (without the program name); exit status
//   parse_args(args)      the options, a help request, or a usage error
//   usage_line(prog)      "usage: mykad [-h] [--reader READER] ..." and a line break
//   help_text(prog)       the usage line, the description and the option help texts
//
// Exit statuses: 0 done, 1 no readers or a failed read or photo (with --diagnose: no MyKad
// answered), 2 a usage error.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "card/MyKadData.h"

namespace mykad {

/// What the tool was asked to do.
struct CliOptions {
    std::optional<std::string> reader;  // none: the first reader
    std::string photo = "photo.jpg";
    bool list_readers = false;
    bool diagnose = false;  // print the diagnostics report instead of reading
    bool operator==(const CliOptions&) const = default;
};

/// The command line holds -h or --help (or a prefix of it): print the help and stop.
struct HelpRequest {
    bool operator==(const HelpRequest&) const = default;
};

/// A command line the tool cannot run; `message` follows "{prog}: error: ".
struct UsageError {
    std::string message;
    bool operator==(const UsageError&) const = default;
};

using ParsedArgs = std::variant<CliOptions, HelpRequest, UsageError>;

/// Runs the tool with `args` (the words after the program name); returns the exit status.
int main(const std::vector<std::string>& args, std::string_view prog = "mykad");

/// Parses the tool's options; help anywhere wins over every other word.
ParsedArgs parse_args(const std::vector<std::string>& args);

/// The usage line, ending with a line break.
std::string usage_line(std::string_view prog);

/// The full help: usage line, description and one line per option.
std::string help_text(std::string_view prog);

}  // namespace mykad
