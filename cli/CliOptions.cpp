#include "cli/CliOptions.h"

#include <algorithm>
#include <array>

#include "tavrin/Version.h"

// The options are parsed by hand: getopt_long is missing on Windows and takes "-x" as a value,
// and no packaged library matches abbreviated long options the way this tool's users expect.

namespace mykad {
namespace {

enum class Option {
    Help,
    Version,
    Reader,
    Photo,
    ListReaders,
    Wait,
    Watch,
    SavePhotos,
    Fields,
    NoPhoto,
    Diagnose,
};

struct OptionSpec {
    Option option;
    std::string_view name;
    std::string_view metavar;  // empty: a flag, which takes no value
    std::string_view help;
};

// Any prefix of a name abbreviates it, so a new name must not start with the letter of an older
// one: "--r", "--p", "--l" and "--h" must keep naming the options they named before. The folder
// of watch mode's photos is --save-photos rather than --photos-dir for that reason.
constexpr std::array<OptionSpec, 11> OPTIONS{{
    {Option::Help, "--help", "", "show this help message and exit"},
    {Option::Version, "--version", "", "show the program's version and exit"},
    {Option::Reader, "--reader", "READER", "Exact PC/SC reader name. Default: first reader."},
    {Option::Photo, "--photo", "PHOTO", "JPEG output path."},
    {Option::ListReaders, "--list-readers", "", "List readers and exit."},
    {Option::Wait, "--wait", "", "Wait for a reader and a card when there is none."},
    {Option::Watch, "--watch", "", "Read each card as it is inserted, one JSON line each."},
    {Option::SavePhotos, "--save-photos", "DIR", "With --watch, save each card's photo in DIR."},
    {Option::Fields, "--fields", "KEYS", "Comma-separated keys of the fields to print."},
    {Option::NoPhoto, "--no-photo", "", "Neither read nor write the photo."},
    {Option::Diagnose, "--diagnose", "", "Print a diagnostics report for a bug report, and exit."},
}};

constexpr std::string_view HELP_SHORT = "-h";
constexpr std::size_t TEXT_WIDTH = 78;
constexpr std::size_t MAX_HELP_COLUMN = 24;

std::string_view name_of(Option option) {
    return std::ranges::find(OPTIONS, option, &OptionSpec::option)->name;
}

/// The options that `word` (the part before any "=") names: itself when it is a whole name,
/// otherwise every option it abbreviates.
std::vector<OptionSpec> match_long(std::string_view word) {
    if (word.size() <= 2 || !word.starts_with("--")) {
        return {};
    }
    if (const auto exact = std::ranges::find(OPTIONS, word, &OptionSpec::name);
        exact != OPTIONS.end()) {
        return {*exact};
    }
    std::vector<OptionSpec> matches;
    std::ranges::copy_if(OPTIONS, std::back_inserter(matches),
                         [word](const OptionSpec& spec) { return spec.name.starts_with(word); });
    return matches;
}

std::string ambiguity(std::string_view word, const std::vector<OptionSpec>& matches) {
    std::string message = "ambiguous option: " + std::string(word) + " could match ";
    for (std::size_t i = 0; i < matches.size(); ++i) {
        message += (i == 0 ? "" : ", ") + std::string(matches[i].name);
    }
    return message;
}

/// The first pair of options that cannot go together, as a usage-error message.
std::optional<std::string> conflict(const CliOptions& options) {
    const auto not_with = [](Option option, Option other) {
        return "argument " + std::string(name_of(option)) + ": not allowed with argument " +
               std::string(name_of(other));
    };
    if (options.photo && options.mode == Mode::Watch) {
        return not_with(Option::Photo, Option::Watch);
    }
    if (options.photo && options.photo_choice == PhotoChoice::Skip) {
        return not_with(Option::Photo, Option::NoPhoto);
    }
    if (options.save_photos && options.mode != Mode::Watch) {
        return "argument --save-photos: not allowed without argument --watch";
    }
    return std::nullopt;
}

/// How an option appears in the help: "-h, --help", "--reader READER".
std::string invocation(const OptionSpec& spec) {
    std::string text = spec.option == Option::Help ? std::string(HELP_SHORT) + ", " : "";
    text += spec.name;
    if (!spec.metavar.empty()) {
        text += " " + std::string(spec.metavar);
    }
    return text;
}

}  // namespace

ParsedArgs parse_args(const std::vector<std::string>& args) {
    CliOptions options;
    bool help = false;
    bool version = false;
    bool wait = false;
    bool watch = false;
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
        if (word == HELP_SHORT) {
            help = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        const std::vector<OptionSpec> matches =
            match_long(std::string_view(word).substr(0, equals));
        if (matches.empty()) {
            reject(word);
            continue;
        }
        if (matches.size() > 1) {
            fail(ambiguity(word, matches));
            continue;
        }
        const OptionSpec& spec = matches.front();
        std::optional<std::string> value;
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        }
        if (spec.metavar.empty()) {
            if (value) {
                fail("argument " + std::string(spec.name) + ": takes no value (got '" + *value +
                     "')");
                continue;
            }
        } else {
            // A word that begins with a hyphen is an option; such a value must be joined.
            if (!value && i + 1 < args.size() && !args[i + 1].starts_with('-')) {
                value = args[++i];
            }
            if (!value) {
                fail("argument " + std::string(spec.name) + ": expected one argument");
                continue;
            }
        }
        switch (spec.option) {
            case Option::Help:
                help = true;
                break;
            case Option::Version:
                version = true;
                break;
            case Option::Reader:
                options.reader = std::move(value);
                break;
            case Option::Photo:
                options.photo = std::move(value);
                break;
            case Option::ListReaders:
                options.list_readers = true;
                break;
            case Option::Wait:
                wait = true;
                break;
            case Option::Watch:
                watch = true;
                break;
            case Option::SavePhotos:
                options.save_photos = std::move(value);
                break;
            case Option::Fields: {
                auto parsed = parse_field_list(*value);
                if (!parsed) {
                    fail("argument --fields: " + parsed.error().message);
                } else {
                    options.fields = *parsed;
                }
                break;
            }
            case Option::NoPhoto:
                options.photo_choice = PhotoChoice::Skip;
                break;
            case Option::Diagnose:
                options.diagnose = true;
                break;
        }
    }

    if (help) {
        return HelpRequest{};
    }
    if (version) {
        return VersionRequest{};
    }
    if (first_error) {
        return UsageError{*first_error};
    }
    if (!unrecognized.empty()) {
        return UsageError{"unrecognized arguments: " + unrecognized};
    }
    if (wait && watch) {
        return UsageError{"argument --wait: not allowed with argument --watch"};
    }
    options.mode = watch ? Mode::Watch : wait ? Mode::Wait : Mode::Once;
    if (std::optional<std::string> message = conflict(options)) {
        return UsageError{std::move(*message)};
    }
    return options;
}

std::string usage_line(std::string_view prog) {
    std::string text;
    std::string line = "usage: " + std::string(prog);
    const std::size_t indent = line.size() + 1;
    bool first = true;
    for (const OptionSpec& spec : OPTIONS) {
        std::string part = "[" + std::string(spec.option == Option::Help ? HELP_SHORT : spec.name);
        part += (spec.metavar.empty() ? "" : " " + std::string(spec.metavar)) + "]";
        if (!first && line.size() + 1 + part.size() > TEXT_WIDTH) {
            text += line + '\n';
            line = std::string(indent - 1, ' ');
        }
        line += " " + part;
        first = false;
    }
    return text + line + '\n';
}

std::string help_text(std::string_view prog) {
    std::size_t widest = 0;
    for (const OptionSpec& spec : OPTIONS) {
        widest = std::max(widest, invocation(spec).size());
    }
    const std::size_t column = std::min(widest + 4, MAX_HELP_COLUMN);
    std::string text = usage_line(prog) +
                       "\n"
                       "Read a Malaysian MyKad over PC/SC.\n"
                       "\n"
                       "options:\n";
    for (const OptionSpec& spec : OPTIONS) {
        std::string line = "  " + invocation(spec);
        // An invocation too wide for the column puts its help on a line of its own.
        line += line.size() + 2 > column ? "\n" + std::string(column, ' ')
                                         : std::string(column - line.size(), ' ');
        text += line + std::string(spec.help) + '\n';
    }
    return text;
}

std::string version_line(std::string_view prog) {
    return std::string(prog) + " " + tavrin::VERSION + "\n";
}

}  // namespace mykad
