#include "card/Cli.h"

#include <array>
#include <exception>
#include <iostream>
#include <system_error>

#include "card/Diagnose.h"
#include "card/MyKadError.h"
#include "card/Read.h"
#include "card/RecordJson.h"
#include "pcsc/API.h"

// The options are parsed by hand: getopt_long is missing on Windows and takes "-x" as a value,
// and no packaged library matches abbreviated long options the way this tool's users expect.

namespace mykad {
namespace {

enum class Option { Help, Reader, Photo, ListReaders, Diagnose };

struct OptionSpec {
    Option option;
    std::string_view name;
};

// Every long option begins with its own letter, so any prefix names at most one of them.
constexpr std::array<OptionSpec, 5> long_options{{
    {Option::Help, "--help"},
    {Option::Reader, "--reader"},
    {Option::Photo, "--photo"},
    {Option::ListReaders, "--list-readers"},
    {Option::Diagnose, "--diagnose"},
}};

/// The long option that `word` (the part before any "=") abbreviates, if any.
std::optional<OptionSpec> match_long(std::string_view word) {
    if (word.size() <= 2) {
        return std::nullopt;
    }
    for (const OptionSpec& spec : long_options) {
        if (spec.name.starts_with(word)) {
            return spec;
        }
    }
    return std::nullopt;
}

/// Lists the readers, numbered from 1; status 1 when there is none.
int list_readers() {
    const std::vector<pcsc::Reader> readers = pcsc::list_readers();
    if (readers.empty()) {
        std::cout << "No smart card readers found.\n";
        return 1;
    }
    for (std::size_t i = 0; i < readers.size(); ++i) {
        std::cout << i + 1 << ": " << readers[i].str() << '\n';
    }
    return 0;
}

/// Prints the diagnostics report; status 0 when a MyKad answered.
int print_diagnosis(std::string_view prog) {
    const Diagnosis diagnosis = diagnose(std::string(prog));
    std::cout << report_text(diagnosis) << std::flush;
    return report_exit_status(diagnosis);
}

/// Writes the photo to `path` and says so; a file not wholly written is an error.
int save_photo(const MyKadData& data, const std::string& path) {
    if (data.photo_jpeg.empty()) {
        std::cerr << "No JPEG photo found on this card.\n";
        return 0;
    }
    if (path.empty()) {
        std::cerr << "Error: Could not write the photo: --photo names no file.\n";
        return 1;
    }
    try {
        data.save_photo(path);
    } catch (const std::system_error& error) {
        std::cerr << "Error: " << error.what() << '\n';
        return 1;
    }
    std::cerr << "Photo saved: " << path << '\n';
    return 0;
}

/// Reads the card, prints the record and saves the photo.
int read_card(const CliOptions& options) {
    MyKadData data;
    try {
        data = read_mykad_from_reader(std::nullopt, options.reader);
    } catch (const std::exception& error) {
        std::cerr << "Error: " << error.what() << '\n';
        return 1;
    }
    std::cout << record_json(data) << std::flush;
    if (!std::cout) {
        std::cerr << "Error: Could not write the record to standard output.\n";
        return 1;
    }
    return save_photo(data, options.photo);
}

}  // namespace

ParsedArgs parse_args(const std::vector<std::string>& args) {
    CliOptions options;
    bool help = false;
    std::optional<std::string> first_error;
    std::string unrecognized;
    const auto fail = [&first_error](std::string message) {
        if (!first_error) {
            first_error = std::move(message);
        }
    };
    const auto reject = [&unrecognized](std::string_view word) {
        unrecognized += (unrecognized.empty() ? "" : " ") + std::string(word);
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--") {
            // What follows is positional, and the tool takes no positional words.
            while (++i < args.size()) {
                reject(args[i]);
            }
            break;
        }
        if (word == "-h") {
            help = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        const std::string_view name = std::string_view(word).substr(0, equals);
        const std::optional<OptionSpec> spec =
            word.starts_with("--") ? match_long(name) : std::nullopt;
        if (!spec) {
            reject(word);
            continue;
        }
        std::optional<std::string> joined;
        if (equals != std::string::npos) {
            joined = word.substr(equals + 1);
        }
        switch (spec->option) {
            case Option::Help:
            case Option::ListReaders:
            case Option::Diagnose:
                if (joined) {
                    fail("argument " + std::string(spec->name) + ": takes no value (got '" +
                         *joined + "')");
                } else if (spec->option == Option::Help) {
                    help = true;
                } else if (spec->option == Option::ListReaders) {
                    options.list_readers = true;
                } else {
                    options.diagnose = true;
                }
                break;
            case Option::Reader:
            case Option::Photo: {
                std::optional<std::string> value = joined;
                // A word that begins with a hyphen is an option; such a value must be joined.
                if (!value && i + 1 < args.size() && !args[i + 1].starts_with('-')) {
                    value = args[++i];
                }
                if (!value) {
                    fail("argument " + std::string(spec->name) + ": expected one argument");
                } else if (spec->option == Option::Reader) {
                    options.reader = std::move(value);
                } else {
                    options.photo = std::move(*value);
                }
                break;
            }
        }
    }

    if (help) {
        return HelpRequest{};
    }
    if (first_error) {
        return UsageError{*first_error};
    }
    if (!unrecognized.empty()) {
        return UsageError{"unrecognized arguments: " + unrecognized};
    }
    return options;
}

std::string usage_line(std::string_view prog) {
    return "usage: " + std::string(prog) +
           " [-h] [--reader READER] [--photo PHOTO] [--list-readers] [--diagnose]\n";
}

std::string help_text(std::string_view prog) {
    return usage_line(prog) +
           "\n"
           "Read a Malaysian MyKad over PC/SC.\n"
           "\n"
           "options:\n"
           "  -h, --help       show this help message and exit\n"
           "  --reader READER  Exact PC/SC reader name. Default: first reader.\n"
           "  --photo PHOTO    JPEG output path.\n"
           "  --list-readers   List readers and exit.\n"
           "  --diagnose       Print a diagnostics report for a bug report, and exit.\n";
}

int main(const std::vector<std::string>& args, std::string_view prog) {
    const ParsedArgs parsed = parse_args(args);
    if (std::holds_alternative<HelpRequest>(parsed)) {
        std::cout << help_text(prog);
        return 0;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::cerr << usage_line(prog) << prog << ": error: " << error->message << '\n';
        return 2;
    }
    const auto& options = std::get<CliOptions>(parsed);
    if (options.diagnose) {
        return print_diagnosis(prog);
    }
    return options.list_readers ? list_readers() : read_card(options);
}

}  // namespace mykad
