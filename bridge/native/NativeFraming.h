#pragma once
// Native messaging's framing: each message is a 32-bit length in this machine's byte order, then
// that many bytes of UTF-8 JSON. The browser sends at most MAX_INBOUND to us (a question is
// small); it takes at most MAX_OUTBOUND from us, its own limit.
//
//   read_frame(read)   the next message, the clean end of input, or why the input is garbage
//   frame(payload)     the bytes that carry `payload`, or nothing when it is over the limit

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace bridge {

inline constexpr std::uint32_t MAX_INBOUND = 4 * 1024;
inline constexpr std::uint32_t MAX_OUTBOUND = 1024 * 1024;

/// Reads up to `size` bytes into `into`, blocking until they are all there or the input ends;
/// returns how many came (fewer only at the end).
using ReadBytes = std::function<std::size_t(char* into, std::size_t size)>;

struct EndOfInput {};
struct FrameFault {
    std::string why;
};
using Frame = std::variant<std::string, EndOfInput, FrameFault>;

/// The next message. The input ending before a length is the browser closing the port; ending
/// inside one, a length of zero or over MAX_INBOUND, is garbage.
Frame read_frame(const ReadBytes& read);

/// The length and `payload`, or nothing when `payload` is over MAX_OUTBOUND.
std::optional<std::string> frame(std::string_view payload);

}  // namespace bridge
