// The progress of a read: its text, the line on a terminal's standard error erased before the
// record, and a signal that ends a read between two chunks.

#include <gtest/gtest.h>

#include <string>

#include "cli/CliProgress.h"
#include "tests/cli/CliProgramFixture.h"

namespace mykad {
namespace {

// The last two numbers run over the whole read and do not show in the text: after the 421 bytes of
// the personal file, 960 bytes of photo make 1381.
TEST(ProgressText, NamesTheFileAndItsBytes) {
    EXPECT_EQ(progress_text(ReadProgress{JpnFile::Photo, 960, 4000, 1381, 4588}),
              "Reading the photo file: 960 of 4000 bytes");
    EXPECT_EQ(progress_text(ReadProgress{JpnFile::Personal, 240, 421, 240, 4588}),
              "Reading the personal file: 240 of 421 bytes");
    EXPECT_EQ(progress_text(ReadProgress{JpnFile::Locality, 10, 10, 4588, 4588}),
              "Reading the locality file: 10 of 10 bytes");
}

using ProgressOnTerminal = CliProgram;

TEST_F(ProgressOnTerminal, IsDrawnOnStandardErrorAndErasedBeforeTheEnd) {
    // A run with standard error on a pipe gives the record to compare with, and shows that the
    // progress depends on a terminal.
    const auto plain = run({"--no-photo"});
    ASSERT_EQ(plain.exit_status, 0);
    ASSERT_EQ(plain.err, "") << "off a terminal there is no progress";

    const auto read = start({"--no-photo"}, testing_support::ErrorOutput::Terminal);
    const auto result = read->finish(REACTION);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, plain.out);
    for (const char* step : {"\rReading the personal file: 240 of 421 bytes",
                             "\rReading the address file: 148 of 148 bytes",
                             "\rReading the locality file: 10 of 10 bytes"}) {
        EXPECT_NE(result.err.find(step), std::string::npos) << step << " in " << result.err;
    }
    EXPECT_EQ(result.err.find("photo"), std::string::npos) << "--no-photo reads no photo";
    // What is left on the terminal: the last line blanked, the cursor at its start.
    const std::string last = "Reading the locality file: 10 of 10 bytes";
    // The line is 41 characters long, so 41 blanks must follow the first carriage return; fewer
    // would leave its tail on the screen.
    EXPECT_TRUE(result.err.ends_with(last + "\r" + std::string(last.size(), ' ') + "\r"))
        << result.err;
    // A line break would move the cursor down, and the carriage return could no longer reach the
    // progress line to erase it.
    EXPECT_EQ(result.err.find('\n'), std::string::npos);
}

TEST_F(ProgressOnTerminal, IsErasedBeforeAnError) {
    sim::Faults faults;
    // The address file is one the read cannot do without. A refusal of SOCSO or locality would
    // give only a note and exit status 0, and no error to look for.
    faults.select_info_refused = sim::Refusal{sim::Target{sim::ADDRESS_FILE, std::nullopt}, sim::Sw{0x6A, 0x82}};
    stack().card(0).set_faults(faults);
    const auto read = start({"--no-photo"}, testing_support::ErrorOutput::Terminal);
    const auto result = read->finish(REACTION);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    const std::size_t error = result.err.find("Error: ");
    ASSERT_NE(error, std::string::npos) << result.err;
    // The carriage return that ends the erasing must come directly before the message.
    EXPECT_EQ(result.err[error - 1], '\r') << "the error starts on a blanked line";
    EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
}

}  // namespace
}  // namespace mykad
