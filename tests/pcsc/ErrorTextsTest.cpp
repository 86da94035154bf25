// Our copy of pcsc-lite's message texts, which Windows builds fall back to, against pcsc-lite's
// own function: every code in the PC/SC range, named or not, reads the same.

#include <gtest/gtest.h>
#include <winscard.h>

#include <string>

#include "pcsc/ErrorTexts.h"

namespace pcsc {
namespace {

TEST(ErrorTexts, MatchPcscLiteForEverySmartCardCode) {
    EXPECT_EQ(pcsc_lite_error_text(SCARD_S_SUCCESS), pcsc_stringify_error(SCARD_S_SUCCESS));
    for (long code = 0x80100000; code <= 0x801000FF; ++code) {
        EXPECT_EQ(pcsc_lite_error_text(code), pcsc_stringify_error(code)) << std::hex << code;
    }
}

TEST(ErrorTexts, ReadTheSameForWindowsSignedCodes) {
    // Windows hands the code over as a 32-bit LONG, which is negative there.
    const long windows_code = static_cast<int>(0x8010000C);
    EXPECT_EQ(pcsc_lite_error_text(windows_code), "No smart card inserted.");
    EXPECT_EQ(pcsc_lite_error_text(static_cast<int>(0x801000AB)), "Unknown error: 0x801000AB");
}

}  // namespace
}  // namespace pcsc
