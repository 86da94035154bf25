// The command-line tool's option parser over arbitrary argument lists, and the tool itself on
// them: the parse is one of its three outcomes, help wins wherever it stands, parsed options
// survive being written back as options, and the tool's exit status agrees with the parse.
//
// Input: the words of the command line (after the program name), separated by NUL bytes.
// The tool runs against the fake PC/SC library, whose card has no answers: a read ends in an
// error before any photo could be written.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "card/Fields.h"
#include "cli/Cli.h"
#include "cli/CliOptions.h"
#include "pcsc/LibraryStartup.h"
#include "tests/fuzz/checks.h"
#include "tests/fuzz/fake_pcsc.h"

namespace {

std::vector<std::string> split_words(std::string_view input) {
    std::vector<std::string> words;
    if (input.empty()) {
        return words;
    }
    std::size_t start = 0;
    for (std::size_t end; (end = input.find('\0', start)) != std::string_view::npos;
         start = end + 1) {
        words.emplace_back(input.substr(start, end - start));
    }
    words.emplace_back(input.substr(start));
    return words;
}

/// "-h", or "--help" shortened to "--h" at most, before any "--".
bool asks_for_help(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        if (word == "--") {
            return false;
        }
        if (word == "-h" || (word.size() >= 3 && std::string_view("--help").starts_with(word))) {
            return true;
        }
    }
    return false;
}

/// The options written back as the words that ask for them.
std::vector<std::string> as_words(const mykad::CliOptions& options) {
    std::vector<std::string> words;
    if (options.photo) {
        words.push_back("--photo=" + *options.photo);
    }
    if (options.reader) {
        words.push_back("--reader=" + *options.reader);
    }
    if (options.list_readers) {
        words.emplace_back("--list-readers");
    }
    if (options.diagnose) {
        words.emplace_back("--diagnose");
    }
    if (options.mode == mykad::Mode::Wait) {
        words.emplace_back("--wait");
    } else if (options.mode == mykad::Mode::Watch) {
        words.emplace_back("--watch");
    }
    if (options.save_photos) {
        words.push_back("--save-photos=" + *options.save_photos);
    }
    if (!(options.fields == mykad::FieldSet::all())) {
        std::string keys;
        for (const mykad::FieldSpec& spec : mykad::FIELD_TABLE) {
            if (options.fields.contains(spec)) {
                keys += (keys.empty() ? "" : ",") + std::string(spec.key);
            }
        }
        words.push_back("--fields=" + keys);
    }
    if (options.photo_choice == mykad::PhotoChoice::Skip) {
        words.emplace_back("--no-photo");
    }
    return words;
}

/// Standard output and error caught in strings while the tool runs.
class CapturedOutput {
  public:
    CapturedOutput()
        : out_(std::cout.rdbuf(out_text_.rdbuf())), err_(std::cerr.rdbuf(err_text_.rdbuf())) {}
    ~CapturedOutput() {
        std::cout.rdbuf(out_);
        std::cerr.rdbuf(err_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::string out() const { return out_text_.str(); }
    std::string err() const { return err_text_.str(); }

  private:
    std::ostringstream out_text_;
    std::ostringstream err_text_;
    std::streambuf* out_;
    std::streambuf* err_;
};

/// The exit status the tool must give for `parsed` with the fake library's empty card.
int expected_status(const mykad::ParsedArgs& parsed) {
    if (std::holds_alternative<mykad::HelpRequest>(parsed) ||
        std::holds_alternative<mykad::VersionRequest>(parsed)) {
        return 0;
    }
    if (std::holds_alternative<mykad::UsageError>(parsed)) {
        return 2;
    }
    // The fake lists one reader; its card answers nothing, so every read fails, and a report
    // finds no MyKad.
    const auto& options = std::get<mykad::CliOptions>(parsed);
    return options.list_readers && !options.diagnose ? 0 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    pcsc::startup_check(TAVRIN_FAKE_PCSC);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> words =
        split_words(std::string_view(reinterpret_cast<const char*>(data), size));

    mykad::ParsedArgs parsed;
    try {
        parsed = mykad::parse_args(words);
    } catch (const std::exception& error) {
        fuzz::fail(std::string("parse_args threw: ") + error.what());
    }
    fuzz::require(std::holds_alternative<mykad::HelpRequest>(parsed) == asks_for_help(words),
                  "help was missed, or found where it was not asked for");
    if (const auto* error = std::get_if<mykad::UsageError>(&parsed)) {
        fuzz::require(!error->message.empty(), "a usage error without a message");
    }
    if (const auto* options = std::get_if<mykad::CliOptions>(&parsed)) {
        fuzz::require(mykad::parse_args(as_words(*options)) == mykad::ParsedArgs(*options),
                      "the options written back as joined values parse differently");
    }

    // --wait and --watch run until a card comes or a signal arrives: by design they never end
    // against a card-less fake library, so only their parsing is fuzzed here; the stack tests
    // run them.
    if (const auto* options = std::get_if<mykad::CliOptions>(&parsed);
        options && options->mode != mykad::Mode::Once && !options->list_readers &&
        !options->diagnose) {
        return 0;
    }

    fake_pcsc_insert(nullptr, 0, SCARD_S_SUCCESS);
    int status = -1;
    std::string out;
    std::string err;
    try {
        CapturedOutput captured;
        status = mykad::main(words);
        out = captured.out();
        err = captured.err();
    } catch (const std::exception& error) {
        fuzz::fail(std::string("the tool threw: ") + error.what());
    }
    fuzz::require(status == expected_status(parsed), "exit status disagrees with the options");
    if (status == 2) {
        fuzz::require(out.empty() && err.starts_with(mykad::usage_line("mykad")) &&
                          err.find("\nmykad: error: ") != std::string::npos,
                      "a usage error is not the usage line and the error on standard error");
    }
    if (std::holds_alternative<mykad::HelpRequest>(parsed)) {
        fuzz::require(out == mykad::help_text("mykad") && err.empty(),
                      "help is not the help text on standard output");
    }
    if (std::holds_alternative<mykad::VersionRequest>(parsed)) {
        fuzz::require(out == mykad::version_line("mykad") && err.empty(),
                      "--version is not the version line on standard output");
    }
    return 0;
}
