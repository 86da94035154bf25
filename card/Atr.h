#pragma once
// The answer-to-reset of a card, taken apart for people reading a diagnostics report.
//
//   parse_atr(atr)      convention, protocols offered, historical bytes and checksum, or why the
//                       bytes are no well-formed answer-to-reset
//   describe_atr(atr)   one line of printable ASCII: "T=0; historical bytes 4D 59 ... ("MY...")"
//
// Only the structure is read (ISO/IEC 7816-3): the interface bytes say which protocols follow,
// the last K bytes are the card's own. What the interface bytes set (clock rate, guard time) is
// the reader's business and is not shown.

#include <cstdint>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace mykad {

/// How the card codes its bits: TS = 3B (direct) or 3F (inverse).
enum class AtrConvention { Direct, Inverse };

/// Whether the answer-to-reset ends with a check byte, and whether it holds.
enum class AtrCheck { Absent, Valid, Invalid };

/// An answer-to-reset taken apart.
struct AtrSummary {
    AtrConvention convention = AtrConvention::Direct;
    std::vector<int> protocols;  // T values in the order the card offers them; {0} when none
    std::vector<std::uint8_t> historical;
    AtrCheck check = AtrCheck::Absent;

    bool operator==(const AtrSummary&) const = default;
};

/// Why some bytes are not a well-formed answer-to-reset, in words.
struct AtrFault {
    std::string text;

    bool operator==(const AtrFault&) const = default;
};

/// The longest answer-to-reset a card may send.
inline constexpr std::size_t MAX_ATR_LENGTH = 33;

/// Takes `atr` apart.
tl::expected<AtrSummary, AtrFault> parse_atr(const std::vector<std::uint8_t>& atr);

/// `atr` in one line of printable ASCII without a line break: the protocols, the historical bytes
/// (with their printable characters) and a failed check, or "not a well-formed ATR: {fault}".
std::string describe_atr(const std::vector<std::uint8_t>& atr);

}  // namespace mykad
