// Reader names made safe for a terminal: controls and broken UTF-8 become "?", the rest stays.

#include <gtest/gtest.h>

#include <string>

#include "card/TerminalText.h"

namespace mykad {
namespace {

// Feeds one text per row to without_controls and compares the result byte for byte. The rows fix
// how many question marks appear: a well-formed control character gives one, however many bytes it
// has, while malformed UTF-8 gives one for each bad byte. Printable characters pass through
// unchanged, whatever their length.
struct TextCase {
    const char* what;
    std::string text;
    std::string printable;
};

class WithoutControls : public testing::TestWithParam<TextCase> {};

TEST_P(WithoutControls, ReplacesWhatATerminalWouldObey) {
    EXPECT_EQ(without_controls(GetParam().text), GetParam().printable);
}

INSTANTIATE_TEST_SUITE_P(Names, WithoutControls,
                         testing::Values(TextCase{"Plain", "ACS ACR38U 00 00", "ACS ACR38U 00 00"},
                                         TextCase{"Empty", "", ""},
                                         TextCase{"C0",
                                                  std::string("A\x00"
                                                              "B\x1B[2J\x1F\n\t",
                                                              10),
                                                  "A?B?[2J???"},
                                         TextCase{"Delete",
                                                  "A\x7F"
                                                  "B",
                                                  "A?B"},
                                         TextCase{"C1AsUtf8",
                                                  "A\xC2\x80"
                                                  "B\xC2\x9B"
                                                  "2J\xC2\x9F",
                                                  "A?B?2J?"},
                                         TextCase{"FirstAfterC1", "\xC2\xA0\xC3\xA9",
                                                  "\xC2\xA0\xC3\xA9"},
                                         TextCase{"WideCharacters", "\xE2\x82\xAC \xF0\x9F\x92\xB3",
                                                  "\xE2\x82\xAC \xF0\x9F\x92\xB3"},
                                         TextCase{"StrayC1Byte",
                                                  "A\x9B"
                                                  "2J",
                                                  "A?2J"},
                                         TextCase{"Latin1Byte", "CAF\xC9", "CAF?"},
                                         TextCase{"Truncated", "AB\xE2\x82", "AB??"},
                                         TextCase{"Overlong", "\xC0\x9B\xE0\x80\x80", "?????"},
                                         TextCase{"Surrogate", "\xED\xA0\x80", "???"},
                                         TextCase{"BeyondUnicode", "\xF4\x90\x80\x80", "????"},
                                         TextCase{"ContinuationOnly", "\x80\xBF", "??"}),
                         [](const auto& info) { return info.param.what; });

}  // namespace
}  // namespace mykad
