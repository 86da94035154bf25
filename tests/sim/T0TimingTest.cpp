// The line time of a T=0 card: the characters of known exchanges, and the total of a full MyKad
// read at the default speed and at faster ones, all computed.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <vector>

#include "sim/Profile.h"
#include "sim/T0Timing.h"

namespace sim {

// Has to stay in namespace sim, where googletest finds it by argument-dependent lookup, so that a
// failed comparison shows the three counts by name.
void PrintTo(const LineCount& line, std::ostream* out) {
    *out << line.to_card << " to the card, " << line.to_reader << " to the reader, "
         << line.turnarounds << " turnarounds";
}

}  // namespace sim

namespace {

using sim::Bytes;
using sim::LineCount;
using sim::LineSpeed;
using sim::T0Timing;

Bytes filled(std::size_t length, std::uint8_t value) {
    return Bytes(length, value);
}

Bytes with_status(Bytes data, std::uint8_t sw1, std::uint8_t sw2) {
    data.push_back(sw1);
    data.push_back(sw2);
    return data;
}

const Bytes SELECT = {0x00, 0xA4, 0x04, 0x00, 0x0A, 0xA0, 0x00, 0x00,
                      0x00, 0x74, 0x4A, 0x50, 0x4E, 0x00, 0x10};

// Ten bytes: a five-byte header and five of data. The high byte of the length is fixed at 0, so
// one pass can't ask for more than 255.
Bytes set_length(std::uint8_t length) {
    return {0xC8, 0x32, 0x00, 0x00, 0x05, 0x08, 0x00, 0x00, length, 0x00};
}

// The offset goes out low byte first: 243 becomes F3 00 and 483 becomes E3 01. Anything above
// 65535 would lose its upper bits in the casts.
Bytes select_info(std::uint8_t file, long offset, std::uint8_t length) {
    return {0xCC,
            0x00,
            0x00,
            0x00,
            0x08,
            file,
            0x00,
            0x01,
            0x00,
            static_cast<std::uint8_t>(offset & 0xFF),
            static_cast<std::uint8_t>(offset >> 8),
            length,
            0x00};
}

Bytes read_info(std::uint8_t length) {
    return {0xCC, 0x06, 0x00, 0x00, length};
}

struct ExchangeCase {
    const char* what;
    Bytes command;
    Bytes answer;
    LineCount line;
};

TEST(T0Timing, CountsEveryCharacterEachWayAndEveryTurnaround) {
    Bytes select_with_le = SELECT;
    // This makes 16 bytes, yet the refused case below expects 15 to the card: under T=0 the
    // trailing Le isn't sent with the data, and serves only for the GET RESPONSE that follows a 61
    // xx.
    select_with_le.push_back(0x00);
    // The turn after the status word, before the reader may send again, counts too. SELECT turns
    // after the header, the procedure byte, the data and the status, hence 4; a command with no
    // data to send turns twice, even if the card stays mute. The four-byte command still costs 5
    // characters, because a T=0 header has a fifth byte.
    const ExchangeCase cases[] = {
        // header, procedure byte, 10 AID bytes, SW
        {"SELECT", SELECT, {0x90, 0x00}, {.to_card = 15, .to_reader = 3, .turnarounds = 4}},
        {"Set Length", set_length(0xF0), {0x91, 0x08}, {10, 3, 4}},
        {"Select Info", select_info(1, 3, 0xF0), {0x94, 0xF0}, {13, 3, 4}},
        // header; procedure byte, 240 data bytes and SW in one go
        {"Read Info", read_info(0xF0), with_status(filled(240, 0x55), 0x90, 0x00), {5, 243, 2}},
        {"Read Info refused", read_info(0xF0), {0x6B, 0x00}, {5, 2, 2}},
        {"GET RESPONSE",
         {0x00, 0xC0, 0x00, 0x00, 0x08},
         with_status(filled(8, 1), 0x90, 0x00),
         {5, 11, 2}},
        {"four-byte command", {0x00, 0xA4, 0x00, 0x00}, {0x90, 0x00}, {5, 2, 2}},
        // the data asked for and answered 61 12, then GET RESPONSE and its 18 bytes
        {"data both ways",
         select_with_le,
         with_status(filled(18, 7), 0x90, 0x00),
         {.to_card = 5 + 10 + 5, .to_reader = 1 + 2 + 1 + 18 + 2, .turnarounds = 6}},
        {"data both ways, refused", select_with_le, {0x6A, 0x82}, {15, 3, 4}},
        {"a one-byte answer", read_info(0x10), {0x90}, {5, 1, 2}},
        {"a mute card", read_info(0x10), {}, {5, 0, 2}},
    };
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(T0Timing::count(c.command, c.answer), c.line);
    }
}

// The 67 exchanges of a full read of a card holding files of the real lengths, as the reader
// asks for them: SELECT, then each file in passes of at most 240 bytes from offset 3.
std::vector<std::pair<Bytes, Bytes>> full_read() {
    std::vector<std::pair<Bytes, Bytes>> exchanges{{SELECT, {0x90, 0x00}}};
    const std::pair<std::uint8_t, std::size_t> files[] = {{1, sim::PERSONAL_LENGTH},
                                                          {2, sim::PHOTO_LENGTH},
                                                          {4, sim::ADDRESS_LENGTH},
                                                          {5, sim::SOCSO_LENGTH},
                                                          {6, sim::LOCALITY_LENGTH}};
    for (const auto& [file, length] : files) {
        // done counts content bytes, so a file of 421 gives passes of 240 and 181 at offsets 3 and
        // 243. Over the five files this makes 22 passes, and 1 + 22 * 3 = 67 exchanges.
        for (std::size_t done = 0; done < length; done += 240) {
            // done is below length here, so the subtraction can't wrap, and the result of 1 to 240
            // fits the byte.
            const auto chunk = static_cast<std::uint8_t>(std::min<std::size_t>(240, length - done));
            exchanges.push_back({set_length(chunk), {0x91, 0x08}});
            exchanges.push_back(
                {select_info(file, static_cast<long>(done + 3), chunk), {0x94, chunk}});
            exchanges.push_back({read_info(chunk), with_status(filled(chunk, 0x20), 0x90, 0x00)});
        }
    }
    return exchanges;
}

TEST(T0Timing, AFullReadPutsAbout5400CharactersOnTheLine) {
    const auto exchanges = full_read();
    ASSERT_EQ(exchanges.size(), 67u);
    LineCount line;
    for (const auto& [command, answer] : exchanges) {
        // Besides its data a pass costs 10 + 3 characters for Set Length, 13 + 3 for Select Info
        // and 5 + 3 for Read Info, the 37 used below.
        line += T0Timing::count(command, answer);
    }
    // 4588 bytes of file data, 22 passes of 37 characters besides it, and the SELECT's 18.
    EXPECT_EQ(line.characters(), 4588 + 22 * 37 + 18);
    EXPECT_EQ(line.to_card, 15 + 22 * (10 + 13 + 5));
    // Four turnarounds for SELECT, Set Length and Select Info; two for Read Info.
    EXPECT_EQ(line.turnarounds, 4 + 22 * (4 + 4 + 2));
}

struct SpeedCase {
    LineSpeed speed;
    // Expected length of one etu in microseconds, f / (d * clock_hz): 372 / 3.57 MHz gives
    // 104.2017, and 512 / (8 * 5 MHz) gives 12.8.
    double etu_us;
    double full_read_s;
};

TEST(T0Timing, AFullReadTakesAbout7SecondsAtTheDefaultSpeed) {
    // 5420 characters of 12 etu and 224 turnarounds of 4: 65936 etu.
    const SpeedCase cases[] = {
        {{}, 104.2017, 6.870642},
        {{.f = 372, .d = 1, .clock_hz = 4'800'000}, 77.5, 5.110040},
        {{.f = 512, .d = 8, .clock_hz = 5'000'000}, 12.8, 0.843981},
        {{.f = 372, .d = 12, .clock_hz = 3'570'000}, 8.6835, 0.5725535},
    };
    const auto exchanges = full_read();
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed.f) + "/" + std::to_string(c.speed.d));
        const T0Timing timing(c.speed);
        EXPECT_NEAR(timing.etu().count(), c.etu_us, 1e-4);
        // The sum is kept in whole nanoseconds; even one lost in each of 67 exchanges stays far
        // inside the tolerance of a microsecond.
        std::chrono::nanoseconds total{0};
        for (const auto& [command, answer] : exchanges) {
            total += timing.exchange_time(command, answer);
        }
        EXPECT_NEAR(std::chrono::duration<double>(total).count(), c.full_read_s, 1e-6);
    }
}

TEST(T0Timing, TheSpeedKnobTakesIsoValuesOnly) {
    struct Case {
        const char* fidi;
        const char* mhz;
        std::optional<LineSpeed> speed;
    };
    // 20 MHz passes and 21 doesn't. nan has its own row because it compares false with both
    // limits, so a check for too low or too high would let it through.
    const Case cases[] = {
        {"372/1", "3.57", LineSpeed{}},
        {"512/8", "5", LineSpeed{.f = 512, .d = 8, .clock_hz = 5'000'000}},
        {"2048/20", "20", LineSpeed{.f = 2048, .d = 20, .clock_hz = 20'000'000}},
        {"372/3", "3.57", std::nullopt},
        {"373/1", "3.57", std::nullopt},
        {"372", "3.57", std::nullopt},
        {"372/1/1", "3.57", std::nullopt},
        {" 372/1", "3.57", std::nullopt},
        {"372/1", "0.5", std::nullopt},
        {"372/1", "21", std::nullopt},
        {"372/1", "3.57MHz", std::nullopt},
        {"372/1", "nan", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fidi) + " at " + c.mhz);
        const auto parsed = sim::parse_line_speed(c.fidi, c.mhz);
        if (c.speed) {
            ASSERT_TRUE(parsed.has_value()) << parsed.error();
            EXPECT_EQ(*parsed, *c.speed);
        } else {
            ASSERT_FALSE(parsed.has_value());
            // The message has to quote the part at fault. Refused rows with a valid 372/1 fail on
            // their clock, so 0.5 or nan is looked for; the others are looked for by their fidi
            // text. The std::string makes this compare characters, not pointers.
            EXPECT_NE(parsed.error().find(c.fidi == std::string("372/1") ? c.mhz : c.fidi),
                      std::string::npos);
        }
    }
}

}  // namespace
