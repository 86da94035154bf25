// Typed command APDUs as they go on the wire.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcsc/Apdu.h"

namespace {

using pcsc::Apdu;
using pcsc::Bytes;

// Checks how an Apdu becomes wire bytes: a table pairs typed commands with the exact bytes
// expected, and a second test tries both sides of the data length limit.
struct EncodeCase {
    std::string what;
    Apdu apdu;
    Bytes wire;
};

TEST(Apdu, EncodesEachShortCase) {
    const std::vector<EncodeCase> cases = {
        {"header only", {0x00, 0xCA, 0x9F, 0x7F, {}, {}}, {0x00, 0xCA, 0x9F, 0x7F}},
        {"Le only", {0xCC, 0x06, 0x00, 0x00, {}, 0xF0}, {0xCC, 0x06, 0x00, 0x00, 0xF0}},
        {"Le of zero (256 bytes)",
         {0x00, 0xB0, 0x00, 0x00, {}, 0x00},
         {0x00, 0xB0, 0x00, 0x00, 0x00}},
        {"data",
         {0xC8, 0x32, 0x00, 0x00, {0x08, 0x00, 0x00, 0xF0, 0x00}, {}},
         {0xC8, 0x32, 0x00, 0x00, 0x05, 0x08, 0x00, 0x00, 0xF0, 0x00}},
        {"data and Le",
         {0x00, 0xA4, 0x04, 0x00, {0xA0, 0x00}, 0x00},
         {0x00, 0xA4, 0x04, 0x00, 0x02, 0xA0, 0x00, 0x00}},
    };
    for (const EncodeCase& c : cases) {
        EXPECT_EQ(c.apdu.bytes(), c.wire) << c.what;
    }
}

TEST(Apdu, DataUpTo255BytesFitsAndMoreDoesNot) {
    // 255 is the most that a single length byte can count. Four header bytes, the length, 255 data
    // bytes and Le make 261 bytes in all.
    const Apdu longest{0x00, 0xD6, 0x00, 0x00, Bytes(255, 0x41), 0x10};
    ASSERT_TRUE(longest.encodable());
    const Bytes wire = longest.bytes();
    ASSERT_EQ(wire.size(), Apdu::MAX_ENCODED);
    EXPECT_EQ(wire[4], 0xFF);
    EXPECT_EQ(wire.back(), 0x10);

    const Apdu too_long{0x00, 0xD6, 0x00, 0x00, Bytes(256, 0x41), {}};
    EXPECT_FALSE(too_long.encodable());
    // Data one byte too long gives an empty vector, not a truncated command.
    EXPECT_EQ(too_long.bytes(), Bytes{});
}

}  // namespace
