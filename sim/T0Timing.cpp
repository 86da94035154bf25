#include "sim/T0Timing.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sim {

namespace {

// The values TA1 can name (ISO 7816-3, tables 7 and 8).
constexpr int FI_VALUES[] = {372, 558, 744, 1116, 1488, 1860, 512, 768, 1024, 1536, 2048};
constexpr int DI_VALUES[] = {1, 2, 4, 8, 16, 32, 64, 12, 20};
constexpr double LOWEST_CLOCK_MHZ = 1.0;
constexpr double HIGHEST_CLOCK_MHZ = 20.0;

constexpr std::size_t HEADER_LENGTH = 5;

template <typename Number>
bool parse_whole(std::string_view text, Number& into) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, into);
    return error == std::errc() && stop == end;
}

template <std::size_t N>
bool one_of(const int (&values)[N], int value) {
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

// The header, and the turnaround that hands the line to the reader for it.
LineCount header() {
    return {.to_card = static_cast<long>(HEADER_LENGTH), .to_reader = 0, .turnarounds = 1};
}

// The data bytes a command carries after its header (short APDUs; anything else counts whole).
std::size_t data_length(const Bytes& command) {
    if (command.size() <= HEADER_LENGTH) {
        return 0;
    }
    const std::size_t lc = command[4];
    const std::size_t rest = command.size() - HEADER_LENGTH;
    return rest == lc || rest == lc + 1 ? lc : rest;
}

// A command with data and Le after it, which T=0 carries as the data alone and a GET RESPONSE.
bool expects_data_too(const Bytes& command) {
    return command.size() > HEADER_LENGTH && command.size() == HEADER_LENGTH + command[4] + 1;
}

}  // namespace

tl::expected<LineSpeed, std::string> parse_line_speed(std::string_view fidi,
                                                      std::string_view clock_mhz) {
    LineSpeed speed;
    const std::size_t slash = fidi.find('/');
    if (slash == std::string_view::npos || !parse_whole(fidi.substr(0, slash), speed.f) ||
        !parse_whole(fidi.substr(slash + 1), speed.d) || !one_of(FI_VALUES, speed.f) ||
        !one_of(DI_VALUES, speed.d)) {
        return tl::unexpected(
            "the speed is F/D with F one of 372 558 744 1116 1488 1860 512 768 1024 1536 2048 "
            "and D one of 1 2 4 8 16 32 64 12 20, not " +
            std::string(fidi));
    }
    double mhz = 0;
    if (!parse_whole(clock_mhz, mhz) || !(mhz >= LOWEST_CLOCK_MHZ && mhz <= HIGHEST_CLOCK_MHZ)) {
        return tl::unexpected("the clock is a number of MHz from 1 to 20, not " +
                              std::string(clock_mhz));
    }
    speed.clock_hz = std::round(mhz * 1'000'000.0);  // whole cycles a second
    return speed;
}

LineCount& LineCount::operator+=(const LineCount& other) {
    to_card += other.to_card;
    to_reader += other.to_reader;
    turnarounds += other.turnarounds;
    return *this;
}

T0Timing::T0Timing(LineSpeed speed) : speed_(speed) {}

LineCount T0Timing::count(const Bytes& command, const Bytes& answer) {
    const std::size_t status = std::min<std::size_t>(answer.size(), 2);
    const auto data_back = static_cast<long>(answer.size() - status);
    const auto data_out = static_cast<long>(data_length(command));

    LineCount line = header();
    if (data_out > 0) {
        // The card's procedure byte asks for the data, then the reader sends it.
        line.to_reader += 1;
        line.to_card += data_out;
        line.turnarounds += 2;
    }
    if (data_back > 0 && expects_data_too(command)) {
        // 61 xx, then the reader's GET RESPONSE for the data.
        line.to_reader += 2;
        line.turnarounds += 1;
        line += header();
    }
    line.turnarounds += 1;
    if (data_back > 0) {
        line.to_reader += 1 + data_back;
    }
    line.to_reader += static_cast<long>(status);
    return line;
}

std::chrono::duration<double, std::micro> T0Timing::etu() const {
    return std::chrono::duration<double, std::micro>(speed_.f / (speed_.d * speed_.clock_hz) * 1e6);
}

std::chrono::nanoseconds T0Timing::time_of(const LineCount& count) const {
    const long etus = count.characters() * CHARACTER_ETU + count.turnarounds * TURNAROUND_ETU;
    return std::chrono::nanoseconds(
        std::llround(static_cast<double>(etus) * speed_.f / (speed_.d * speed_.clock_hz) * 1e9));
}

std::chrono::nanoseconds T0Timing::exchange_time(const Bytes& command, const Bytes& answer) const {
    return time_of(count(command, answer));
}

}  // namespace sim
