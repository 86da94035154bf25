// Native messaging's framing over bytes in memory: what is a message, the clean end, and the
// garbage that ends the host.

#include <gtest/gtest.h>

#include <cstring>

#include "bridge/native/NativeFraming.h"

namespace bridge {
namespace {

/// The bytes of a length in this machine's order.
std::string length_bytes(std::uint32_t length) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &length, 4);
    return bytes;
}

/// Reads from `input`, as standard input would, a piece at a time.
ReadBytes reader_of(const std::string& input, std::size_t& at) {
    // Captures both arguments by reference, so they must outlive the reader; at then tells how far
    // reading went.
    return [&input, &at](char* into, std::size_t size) {
        // Once the input is used up this gives 0, which is how the reader signals the end, on that
        // call and on any later one.
        const std::size_t n = std::min(size, input.size() - at);
        std::memcpy(into, input.data() + at, n);
        at += n;
        return n;
    };
}

// Exactly one of three outcomes is expected: a message, a clean end, or, when neither is set, a
// fault.
struct FrameCase {
    const char* what;
    std::string input;
    std::optional<std::string> message;  // none: a fault, unless `end`
    bool end = false;
};

class ReadFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(ReadFrame, GivesTheMessageTheEndOrTheFault) {
    std::size_t at = 0;
    const Frame frame = read_frame(reader_of(GetParam().input, at));
    if (GetParam().message) {
        ASSERT_TRUE(std::holds_alternative<std::string>(frame));
        EXPECT_EQ(std::get<std::string>(frame), *GetParam().message);
    } else if (GetParam().end) {
        EXPECT_TRUE(std::holds_alternative<EndOfInput>(frame));
    } else {
        ASSERT_TRUE(std::holds_alternative<FrameFault>(frame));
        // Only the presence of a reason is checked, so its wording is free to change.
        EXPECT_FALSE(std::get<FrameFault>(frame).why.empty());
    }
}

// In Message the length 11 covers the 9 characters of the object and its 2 trailing spaces; "next"
// must stay out of the result. An end before any length byte is clean, while an end after 2 of its
// 4 bytes, or after 6 of 20 message bytes, is a fault. In GarbageLength the letters "GET " are
// themselves taken as the length, about 542 million on a little-endian machine.
INSTANTIATE_TEST_SUITE_P(
    Framing, ReadFrame,
    testing::Values(
        FrameCase{"Message", length_bytes(11) + R"({"id": 1}  )" + "next", R"({"id": 1}  )"},
        FrameCase{"LargestMessage", length_bytes(MAX_INBOUND) + std::string(MAX_INBOUND, ' '),
                  std::string(MAX_INBOUND, ' ')},
        FrameCase{"EndBeforeALength", "", std::nullopt, true},
        FrameCase{"EndInsideTheLength", std::string("\x05\x00", 2), std::nullopt},
        FrameCase{"ZeroLength", length_bytes(0), std::nullopt},
        FrameCase{"OverTheLimit", length_bytes(MAX_INBOUND + 1) + std::string(MAX_INBOUND + 1, ' '),
                  std::nullopt},
        FrameCase{"GarbageLength", "GET / HTTP/1.1\r\n", std::nullopt},
        FrameCase{"EndInsideTheMessage", length_bytes(20) + "{\"id\":", std::nullopt}),
    [](const auto& info) { return info.param.what; });

// MAX_OUTBOUND limits the payload alone, without the 4 length bytes: exactly that size is framed,
// and one byte more gives none instead of a shortened message.
TEST(Frame, RoundTripsUpToTheBrowsersLimit) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{MAX_OUTBOUND}}) {
        const std::string payload(size, 'x');
        const std::optional<std::string> bytes = frame(payload);
        ASSERT_TRUE(bytes) << size;
        EXPECT_EQ(bytes->substr(0, 4), length_bytes(static_cast<std::uint32_t>(size)));
        EXPECT_EQ(bytes->substr(4), payload);
    }
    EXPECT_EQ(frame(std::string(MAX_OUTBOUND + 1, 'x')), std::nullopt);
}

}  // namespace
}  // namespace bridge
