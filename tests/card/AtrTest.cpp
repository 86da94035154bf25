// The answer-to-reset taken apart for the diagnostics report: well-formed ATRs of T=0 and T=1
// cards, and every way the bytes can fall short of one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/Atr.h"
#include "pcsc/API.h"

namespace mykad {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Lets the cases write ATRs as spaced hex pairs, the form in which the faults and descriptions
// print them.
Bytes bytes(const char* hex) {
    return pcsc::parse_command_string(hex);
}

/// The virtual MyKad's ATR: TB1 TC1, no TD1 (so T=0 only), eight historical bytes, no TCK.
constexpr const char* SIM_ATR = "3B 68 00 00 4D 59 4B 41 44 53 49 4D";
/// A contactless card's ATR as PC/SC shows it: TD1 (T=0), TD2 (T=1), 15 historical bytes, TCK.
constexpr const char* T1_ATR = "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A";

// `what` also becomes the test's name suffix, so it must be unique in the table and hold only
// letters, digits and underscores.
struct ParseCase {
    const char* what;
    Bytes atr;
    tl::expected<AtrSummary, AtrFault> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of its bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.what;
}

class ParseAtr : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseAtr, TakesApart) {
    EXPECT_EQ(parse_atr(GetParam().atr), GetParam().expected);
}

// The low half of T0 in 3B 8F announces these fifteen bytes. The cases with a right and a wrong
// check byte share them, because a bad TCK is reported in the summary and does not stop the parse.
Bytes t1_historical() {
    return bytes("80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00");
}

// TCK is the XOR of everything after TS. In 3B 01 41 40, 01 ^ 41 = 40, so the check is Valid even
// though T=0 alone does not call for one. In 3B 80 8F 01 0E, TD1 = 8F names T=15, which marks
// global interface bytes and is left out; TD2 = 01 gives T=1, and 80 ^ 8F ^ 01 = 0E. In 3B F0 11,
// F0 announces four interface bytes and one follows. The 34 bytes are refused for their number
// alone.
INSTANTIATE_TEST_SUITE_P(
    Atrs, ParseAtr,
    testing::Values(
        ParseCase{
            "VirtualMyKad", bytes(SIM_ATR),
            AtrSummary{
                AtrConvention::Direct, {0}, bytes("4D 59 4B 41 44 53 49 4D"), AtrCheck::Absent}},
        ParseCase{"TwoProtocolsWithCheck", bytes(T1_ATR),
                  AtrSummary{AtrConvention::Direct, {0, 1}, t1_historical(), AtrCheck::Valid}},
        ParseCase{"WrongCheck",
                  bytes("3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6B"),
                  AtrSummary{AtrConvention::Direct, {0, 1}, t1_historical(), AtrCheck::Invalid}},
        ParseCase{"T0CardWithCheckAnyway", bytes("3B 01 41 40"),
                  AtrSummary{AtrConvention::Direct, {0}, bytes("41"), AtrCheck::Valid}},
        ParseCase{"GlobalBytesAreNoProtocol", bytes("3B 80 8F 01 0E"),
                  AtrSummary{AtrConvention::Direct, {1}, {}, AtrCheck::Valid}},
        ParseCase{"Inverse", bytes("3F 00"),
                  AtrSummary{AtrConvention::Inverse, {0}, {}, AtrCheck::Absent}},
        ParseCase{"Empty", {}, tl::unexpected(AtrFault{"no bytes"})},
        ParseCase{"OnlyTs", bytes("3B"), tl::unexpected(AtrFault{"it ends after TS"})},
        ParseCase{"NotTs", bytes("3C 00"), tl::unexpected(AtrFault{"TS is 3C, neither 3B nor 3F"})},
        ParseCase{"EndsInInterfaceBytes", bytes("3B F0 11"),
                  tl::unexpected(AtrFault{"it ends inside the interface bytes"})},
        ParseCase{"EndsAfterTd", bytes("3B 80 81"),
                  tl::unexpected(AtrFault{"it ends inside the interface bytes"})},
        ParseCase{"ShortOfHistoricalBytes", bytes("3B 68 00 00 4D"),
                  tl::unexpected(AtrFault{"T0 announces 8 historical bytes, 1 follow"})},
        ParseCase{"CheckMissing", bytes("3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00"),
                  tl::unexpected(AtrFault{"the check byte TCK is missing"})},
        ParseCase{"BytesBeyondTheEnd", bytes("3B 00 11 22"),
                  tl::unexpected(AtrFault{"2 byte(s) beyond what T0 and the TD bytes announce"})},
        ParseCase{"BytesBeyondTheCheck", bytes("3B 80 01 81 00"),
                  tl::unexpected(AtrFault{"1 byte(s) beyond what T0 and the TD bytes announce"})},
        ParseCase{"TooLong", Bytes(34, 0x3B),
                  tl::unexpected(AtrFault{"34 bytes, more than the 33 an ATR may have"})}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.what); });

// Bytes that are not printable appear as dots, one per byte, so the text lines up with the hex: of
// the contactless card's fifteen bytes, only 4F shows as a character, "O".
TEST(DescribeAtr, NamesProtocolsAndHistoricalBytesWithTheirCharacters) {
    EXPECT_EQ(describe_atr(bytes(SIM_ATR)),
              "T=0; historical bytes 4D 59 4B 41 44 53 49 4D (\"MYKADSIM\")");
    EXPECT_EQ(describe_atr(bytes(T1_ATR)),
              "T=0, T=1; historical bytes 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 "
              "(\".O.............\")");
}

// In 3F 01 0A 0C the check should be 01 ^ 0A = 0B, so 0C is wrong, yet the rest is still
// described. In the second ATR, 68 promises TB1, TC1 and eight historical bytes; after 00 00 only
// 4D is left.
TEST(DescribeAtr, SaysWhatIsWrong) {
    EXPECT_EQ(describe_atr(bytes("3F 01 0A 0C")),
              "T=0; inverse convention; historical bytes 0A (\".\"); check byte TCK wrong");
    EXPECT_EQ(describe_atr(bytes("3B 68 00 00 4D")),
              "not a well-formed ATR: T0 announces 8 historical bytes, 1 follow");
}

}  // namespace
}  // namespace mykad
