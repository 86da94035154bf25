/*
 * Gives each test a temporary folder and runs the built mykad program in it against the virtual
 * card. Setup makes the folder before a test can start a program, and teardown removes it with
 * whatever the program saved there. A program is either left running, so the test can change cards
 * meanwhile, or run to its end. The remaining helpers build the holders, the expected records and
 * the call-log environment, and split output into lines that are complete.
 */
#include "tests/cli/CliProgramFixture.h"

#include <stdlib.h>

#include <algorithm>

#include "card/Read.h"
#include "card/ReadRequest.h"
#include "card/RecordJson.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/Subprocess.h"

namespace mykad {

namespace fs = std::filesystem;

namespace {
const std::string MYKAD = TAVRIN_BUILD_DIR "/mykad";
}

void CliProgram::SetUpWithStack() {
    std::string pattern = (fs::path(testing::TempDir()) / "mykad-modes-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, hence the mutable string. A failed ASSERT
    // returns here with dir_ still empty, and TearDown then removes nothing.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
}

void CliProgram::TearDown() {
    if (!dir_.empty()) {
        fs::remove_all(dir_);
    }
}

std::unique_ptr<testing_support::RunningProgram> CliProgram::start(
    const std::vector<std::string>& args, testing_support::ErrorOutput error_output,
    const std::vector<std::string>& extra_env) const {
    std::vector<std::string> argv{MYKAD};
    argv.insert(argv.end(), args.begin(), args.end());
    testing_support::RunOptions options;
    options.working_directory = dir_.string();
    options.extra_env = extra_env;
    return std::make_unique<testing_support::RunningProgram>(argv, options, error_output);
}

testing_support::ProgramResult CliProgram::run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{MYKAD};
    argv.insert(argv.end(), args.begin(), args.end());
    testing_support::RunOptions options;
    options.working_directory = dir_.string();
    return testing_support::run_program(argv, options);
}

sim::Profile CliProgram::holder(int n) {
    sim::Profile profile = sim::demo_profile();
    // The eleven digits leave room for one more, so n must be 0 to 9 to give a twelve-digit NRIC:
    // holder(3) has 800101010003.
    profile.fields["nric"] = "80010101000" + std::to_string(n);
    profile.fields["name"] = "HOLDER " + std::to_string(n);
    profile.fields.erase("socso");
    profile.photo = card_test::test_jpeg();
    return profile;
}

std::string CliProgram::compact_record(const std::string& reader) {
    // Reads the card in this process and through the library, so the reader must be present with
    // its card in place at the time of the call.
    const CardRead read = read_card_from_reader(reader, ReadRequest{});
    return record_json(read.data, FieldSet::all(), JsonStyle::Compact);
}

std::vector<std::string> pcsc_call_log_env(const fs::path& log) {
    // The loader searches LD_LIBRARY_PATH before the system's folders, so a PC/SC library in this
    // one is loaded in place of the usual one.
    return {"LD_LIBRARY_PATH=" TAVRIN_BUILD_DIR "/pcsc-call-log",
            "TAVRIN_PCSC_CALL_LOG=" + log.string()};
}

bool has_lines(const std::string& text, std::size_t count) {
    return static_cast<std::size_t>(std::ranges::count(text, '\n')) >= count;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text after the last line break is left out, since the program may still be writing it:
    // "a\nb" gives just "a".
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

}  // namespace mykad
