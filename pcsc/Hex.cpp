/*
 * Formats bytes through a digit table, hex_bytes joining the pairs hex_byte makes.
 */
#include "pcsc/Hex.h"

namespace pcsc {

std::string hex_byte(std::uint8_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return {digits[value >> 4], digits[value & 0x0F]};
}

std::string hex_bytes(const Bytes& bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const std::uint8_t byte : bytes) {
        // Empty only before the first pair, so no blank leads or trails.
        if (!out.empty()) {
            out.push_back(' ');
        }
        out += hex_byte(byte);
    }
    return out;
}

}  // namespace pcsc
