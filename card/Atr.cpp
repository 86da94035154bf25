/*
 * Walks an answer-to-reset from front to back with one index and returns a summary or the first
 * fault found. T0 gives the number of historical bytes and the first presence bits; each TD byte
 * gives a protocol and the presence bits of the next group. After the historical bytes at most one
 * byte, the check byte, may be left. The one-line description parses first and then words the
 * result.
 */
#include "card/Atr.h"

#include <algorithm>
#include <array>

#include "pcsc/Hex.h"

namespace mykad {
namespace {

using pcsc::hex_byte;
using pcsc::hex_bytes;

/// The presence bits of TAi, TBi, TCi in the high nibble of T0 or TDi-1; TDi is 0x80.
constexpr std::array<std::uint8_t, 3> INTERFACE_BITS = {0x10, 0x20, 0x40};
constexpr std::uint8_t TD_BIT = 0x80;
/// TDi naming T=15 announces global interface bytes, not a protocol.
constexpr int GLOBAL_BYTES = 15;

/// The bytes as characters, with a dot for each one that is not printable ASCII.
std::string as_characters(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::uint8_t byte : bytes) {
        out.push_back(byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.');
    }
    return out;
}

std::string protocol_list(const std::vector<int>& protocols) {
    std::string out;
    for (int protocol : protocols) {
        out += (out.empty() ? "T=" : ", T=") + std::to_string(protocol);
    }
    return out;
}

}  // namespace

tl::expected<AtrSummary, AtrFault> parse_atr(const std::vector<std::uint8_t>& atr) {
    if (atr.empty()) {
        return tl::unexpected(AtrFault{"no bytes"});
    }
    if (atr.size() > MAX_ATR_LENGTH) {
        return tl::unexpected(AtrFault{std::to_string(atr.size()) + " bytes, more than the " +
                                       std::to_string(MAX_ATR_LENGTH) + " an ATR may have"});
    }
    AtrSummary summary;
    if (atr[0] == 0x3B) {
        summary.convention = AtrConvention::Direct;
    } else if (atr[0] == 0x3F) {
        summary.convention = AtrConvention::Inverse;
    } else {
        return tl::unexpected(AtrFault{"TS is " + hex_byte(atr[0]) + ", neither 3B nor 3F"});
    }
    if (atr.size() < 2) {
        return tl::unexpected(AtrFault{"it ends after TS"});
    }

    // T0 carries two things: 95 announces five historical bytes in its low nibble and, in its high
    // nibble, TA1 (10) and TD1 (80).
    const std::size_t historical_count = atr[1] & 0x0F;
    std::uint8_t presence = atr[1];
    std::size_t at = 2;
    bool check_required = false;
    while (true) {
        for (std::uint8_t bit : INTERFACE_BITS) {
            if ((presence & bit) != 0) {
                // These bytes are counted, not read, so the index may pass the end here; it is
                // compared with the size before the next access.
                ++at;
            }
        }
        if ((presence & TD_BIT) == 0) {
            break;
        }
        if (at >= atr.size()) {
            return tl::unexpected(AtrFault{"it ends inside the interface bytes"});
        }
        const std::uint8_t td = atr[at++];
        const int protocol = td & 0x0F;
        // Any protocol but T=0 named in a TD byte makes the check byte mandatory.
        check_required = check_required || protocol != 0;
        // T=15 is left out of the list, yet it has already made the check byte mandatory. A
        // protocol named by several TD bytes is listed once, at its first place.
        if (protocol != GLOBAL_BYTES &&
            std::find(summary.protocols.begin(), summary.protocols.end(), protocol) ==
                summary.protocols.end()) {
            summary.protocols.push_back(protocol);
        }
        presence = td;
    }
    // The last group has no TD byte, so its length is checked here; without this the subtraction
    // below would wrap around to a huge count.
    if (at > atr.size()) {
        return tl::unexpected(AtrFault{"it ends inside the interface bytes"});
    }
    // T=0 applies when no TD byte names a protocol, and also when T=15 was the sole value named.
    if (summary.protocols.empty()) {
        summary.protocols.push_back(0);
    }
    if (atr.size() - at < historical_count) {
        return tl::unexpected(AtrFault{"T0 announces " + std::to_string(historical_count) +
                                       " historical bytes, " + std::to_string(atr.size() - at) +
                                       " follow"});
    }
    summary.historical.assign(atr.begin() + static_cast<std::ptrdiff_t>(at),
                              atr.begin() + static_cast<std::ptrdiff_t>(at + historical_count));
    at += historical_count;

    const std::size_t left = atr.size() - at;
    if (left == 0 && check_required) {
        return tl::unexpected(AtrFault{"the check byte TCK is missing"});
    }
    if (left > 1) {
        // A mandatory check byte is not counted as surplus: three bytes left are reported as two
        // when it is required, as three when it is not.
        return tl::unexpected(AtrFault{std::to_string(left - (check_required ? 1 : 0)) +
                                       " byte(s) beyond what T0 and the TD bytes announce"});
    }
    if (left == 1) {
        // A T=0 card need not send TCK, but one that does is checked all the same.
        std::uint8_t sum = 0;
        // TS stays out of the sum. For 3B 80 01 81 the sum is 80 ^ 01 ^ 81 = 0, so the check byte
        // holds. A wrong one is recorded in the summary, not returned as a fault.
        for (std::size_t i = 1; i < atr.size(); ++i) {
            sum ^= atr[i];
        }
        summary.check = sum == 0 ? AtrCheck::Valid : AtrCheck::Invalid;
    }
    return summary;
}

std::string describe_atr(const std::vector<std::uint8_t>& atr) {
    const auto parsed = parse_atr(atr);
    if (!parsed) {
        return "not a well-formed ATR: " + parsed.error().text;
    }
    const AtrSummary& summary = *parsed;
    std::string out = protocol_list(summary.protocols);
    if (summary.convention == AtrConvention::Inverse) {
        out += "; inverse convention";
    }
    if (summary.historical.empty()) {
        out += "; no historical bytes";
    } else {
        out += "; historical bytes " + hex_bytes(summary.historical) + " (\"" +
               as_characters(summary.historical) + "\")";
    }
    if (summary.check == AtrCheck::Invalid) {
        out += "; check byte TCK wrong";
    }
    return out;
}

}  // namespace mykad
