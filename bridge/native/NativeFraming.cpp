/*
 * Takes length-prefixed messages from a byte source and builds them for output, checking the size
 * bound in both directions.
 */
#include "bridge/native/NativeFraming.h"

#include <cstring>

namespace bridge {

Frame read_frame(const ReadBytes& read) {
    char length_bytes[sizeof(std::uint32_t)];
    const std::size_t got = read(length_bytes, sizeof length_bytes);
    if (got == 0) {
        return EndOfInput{};
    }
    if (got < sizeof length_bytes) {
        return FrameFault{"the input ended inside a message's length"};
    }
    std::uint32_t length = 0;
    std::memcpy(&length, length_bytes, sizeof length);  // native order, as the browser writes it
    // Checked before the payload is allocated, so a garbage length near 4 GiB costs no memory.
    if (length == 0 || length > MAX_INBOUND) {
        return FrameFault{"a message of " + std::to_string(length) + " bytes (a message has 1 to " +
                          std::to_string(MAX_INBOUND) + ")"};
    }
    std::string payload(length, '\0');
    if (read(payload.data(), length) < length) {
        return FrameFault{"the input ended inside a message"};
    }
    return payload;
}

std::optional<std::string> frame(std::string_view payload) {
    // The bound also keeps the cast to 32 bits below from losing anything.
    if (payload.size() > MAX_OUTBOUND) {
        return std::nullopt;
    }
    const auto length = static_cast<std::uint32_t>(payload.size());
    // The payload "{}" becomes six bytes: four holding the length 2, then the two characters.
    std::string bytes(sizeof length, '\0');
    std::memcpy(bytes.data(), &length, sizeof length);
    bytes += payload;
    return bytes;
}

}  // namespace bridge
