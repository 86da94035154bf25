#pragma once
// The options of the command-line tool `mykad`, their parser and their help.
//
//   parse_args(args)      the options, a help request, or a usage error
//   usage_line(prog)      "usage: mykad [-h] [--reader READER] ...", wrapped, with a line break
//   help_text(prog)       the usage line, the description and the option help texts
//   version_line(prog)    "mykad 0.1.0" and a line break

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "card/ReadRequest.h"

namespace mykad {

/// How many cards a run reads, and when.
enum class Mode {
    Once,   // the card in the reader now
    Wait,   // the first card, waiting for a reader and a card when there is none
    Watch,  // every card inserted, until a signal ends the run
};

/// What the tool was asked to do.
struct CliOptions {
    std::optional<std::string> reader{};  // none: the first reader (or any reader, in watch mode)
    std::optional<std::string> photo{};   // --photo; none: "photo.jpg"
    bool list_readers = false;
    bool diagnose = false;  // --diagnose: print the diagnostics report instead of reading
    Mode mode = Mode::Once;
    std::optional<std::string> save_photos{};      // the folder of watch mode's photos
    FieldSet fields = FieldSet::all();             // --fields
    PhotoChoice photo_choice = PhotoChoice::Read;  // --no-photo: Skip
    bool operator==(const CliOptions&) const = default;
};

/// The command line holds -h or --help (or a prefix of it): print the help and stop.
struct HelpRequest {
    bool operator==(const HelpRequest&) const = default;
};

/// The command line holds --version (or a prefix of it): print "{prog} {version}" and stop.
struct VersionRequest {
    bool operator==(const VersionRequest&) const = default;
};

/// A command line the tool cannot run; `message` follows "{prog}: error: ".
struct UsageError {
    std::string message;
    bool operator==(const UsageError&) const = default;
};

using ParsedArgs = std::variant<CliOptions, HelpRequest, VersionRequest, UsageError>;

/// Parses the tool's options; help anywhere wins over every other word, then --version.
ParsedArgs parse_args(const std::vector<std::string>& args);

/// The usage line, wrapped to 78 columns as the help shows it, ending with a line break.
std::string usage_line(std::string_view prog);

/// The full help: usage line, description and one line per option.
std::string help_text(std::string_view prog);

/// The program's name and version, ending with a line break.
std::string version_line(std::string_view prog);

}  // namespace mykad
