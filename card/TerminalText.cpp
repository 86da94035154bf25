/*
 * Walks the text from the front: decode_one measures and checks one UTF-8 sequence, is_control
 * judges its code point, and without_controls copies the bytes or writes one "?". Each round
 * removes at least one byte, so the walk ends.
 */
#include "card/TerminalText.h"

#include <cstdint>

namespace mykad {
namespace {

/// The length of the well-formed UTF-8 sequence at the start of `text`, and its code point;
/// a length of 0 when the first byte starts none.
struct Decoded {
    std::size_t length = 0;
    char32_t code_point = 0;
};

// `text` must not be empty, as its first byte is read unchecked; the caller's loop sees to that.
Decoded decode_one(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        return {1, lead};
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t smallest = 0;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they start no sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code_point = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code_point = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code_point = lead & 0x07, smallest = 0x10000;
    } else {
        return {};
    }
    if (text.size() < length) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return {};
        }
        code_point = (code_point << 6) | (byte(i) & 0x3F);
    }
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    // E0 80 80 decodes to 0, below the 0x800 that three bytes need, so it is refused as overlong;
    // ED A0 80 gives the surrogate 0xD800.
    if (code_point < smallest || code_point > 0x10FFFF || surrogate) {
        return {};
    }
    return {length, code_point};
}

bool is_control(char32_t code_point) {
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

}  // namespace

std::string without_controls(std::string_view text) {
    std::string printable;
    printable.reserve(text.size());
    while (!text.empty()) {
        const Decoded decoded = decode_one(text);
        if (decoded.length == 0 || is_control(decoded.code_point)) {
            printable += '?';
            // After a failure only one byte goes, so E2 41 becomes "?A"; the control C2 9B goes
            // whole, as one "?".
            text.remove_prefix(decoded.length == 0 ? 1 : decoded.length);
        } else {
            printable += text.substr(0, decoded.length);
            text.remove_prefix(decoded.length);
        }
    }
    return printable;
}

}  // namespace mykad
