// The progress line: redrawn in place over what it showed before, blanked when done, and silent
// when the output is no terminal.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/ProgressLine.h"

namespace mykad {
namespace {

// The stream collects every byte written, so each check holds the whole history and not just the
// last draw. A text longer than the one before needs no padding, because it covers the old one.
TEST(ProgressLine, RedrawsInPlaceAndBlanksWhatALongerLineLeft) {
    std::ostringstream out;
    ProgressLine line(out, Terminal::Yes);
    line.show("Reading 10");
    EXPECT_EQ(out.str(), "\rReading 10");
    line.show("Reading 100");
    EXPECT_EQ(out.str(), "\rReading 10\rReading 100");
    // "Done" is 4 characters over the 11 of "Reading 100", so 7 spaces blank the rest; the text is
    // then drawn again to leave the cursor right after it.
    line.show("Done");
    EXPECT_EQ(out.str(), "\rReading 10\rReading 100\rDone       \rDone");
}

TEST(ProgressLine, EraseLeavesABlankLineWithTheCursorAtItsStart) {
    std::ostringstream out;
    {
        ProgressLine line(out, Terminal::Yes);
        line.show("Reading");
        line.erase();
        EXPECT_EQ(out.str(), "\rReading\r       \r");
        line.erase();
        EXPECT_EQ(out.str(), "\rReading\r       \r") << "a second erase has nothing to blank";
        // Shown after an erase, "Again" starts afresh with no padding. The closing brace runs the
        // destructor, which blanks its 5 characters before the last check.
        line.show("Again");
    }
    EXPECT_EQ(out.str(), "\rReading\r       \r\rAgain\r     \r") << "the destructor erases";
}

TEST(ProgressLine, PrintsNothingWhenNotATerminal) {
    std::ostringstream out;
    {
        ProgressLine line(out, Terminal::No);
        line.show("Reading");
        line.erase();
        line.show("Reading more");
    }
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace mykad
