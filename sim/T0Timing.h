#pragma once
// How long a real T=0 card keeps the line busy for one APDU, so that the virtual card can answer
// at the pace of a real one.
//
//   LineSpeed                  the negotiated Fi/Di and the reader's clock (default 372/1, 3.57
//   MHz) parse_line_speed(fd, mhz)  the tools' knob: "F/D" and a clock in MHz T0Timing::count(c, a)
//   the characters each way and the turnarounds of one exchange T0Timing::time_of(n)       how long
//   they take at the line's speed
//
// Every character costs 12 etu: a start bit, 8 data bits, parity and 2 etu of guard time. A
// character that goes the other way from the previous one may start only 16 etu after that one's
// leading edge, so every turnaround adds 4 etu. An etu lasts F/D cycles of the card's clock.
//
// A command travels as the T=0 transport carries it:
//   header   CLA INS P1 P2 P3 from the reader (P3 = 00 added to a 4-byte command)
//   data     when the command carries any: one procedure byte from the card, then the data
//   answer   when the card returns data: one procedure byte, then the data; then SW1 SW2
// A command that carries data and also expects data back (Le after the data) is answered 61 xx
// on the line, and the reader fetches the data with a GET RESPONSE.

#include <chrono>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "sim/Card.h"

namespace sim {

/// The speed of the line between reader and card.
struct LineSpeed {
    int f = 372;                    // clock rate conversion factor Fi
    int d = 1;                      // baud rate adjustment factor Di
    double clock_hz = 3'570'000.0;  // the clock the reader gives the card

    bool operator==(const LineSpeed&) const = default;
};

/// A LineSpeed from "F/D" (F and D from ISO 7816-3's tables, e.g. "372/1" or "512/8") and a
/// clock in MHz from 1 to 20 (e.g. "3.57"); the reason when either is not one.
tl::expected<LineSpeed, std::string> parse_line_speed(std::string_view fidi,
                                                      std::string_view clock_mhz);

/// What one exchange puts on the line.
struct LineCount {
    long to_card = 0;      // characters the reader sends
    long to_reader = 0;    // characters the card sends
    long turnarounds = 0;  // changes of direction, including the one that starts the command

    long characters() const { return to_card + to_reader; }
    LineCount& operator+=(const LineCount& other);
    bool operator==(const LineCount&) const = default;
};

/// The time a T=0 card at a given line speed takes for an exchange.
class T0Timing {
  public:
    static constexpr long CHARACTER_ETU = 12;
    static constexpr long TURNAROUND_ETU = 4;

    explicit T0Timing(LineSpeed speed = {});

    /// What sending `command` and getting `answer` (data + SW1 SW2) puts on the line.
    static LineCount count(const Bytes& command, const Bytes& answer);

    /// The duration of one etu.
    std::chrono::duration<double, std::micro> etu() const;
    /// How long `count` keeps the line busy.
    std::chrono::nanoseconds time_of(const LineCount& count) const;
    /// How long the exchange of `command` and `answer` keeps the line busy.
    std::chrono::nanoseconds exchange_time(const Bytes& command, const Bytes& answer) const;

    const LineSpeed& speed() const { return speed_; }

  private:
    LineSpeed speed_;
};

}  // namespace sim
