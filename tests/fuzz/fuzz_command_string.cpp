// parse_command_string over arbitrary text. The outcome is checked against the rules of a hex
// command string: blanks ignored, any other non-digit refused before an odd count is.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pcsc/API.h"
#include "tests/fuzz/checks.h"

namespace {

// Matched against the exception's whole text, so a change to the parser's wording must be repeated
// here.
constexpr std::string_view INVALID_CHARACTERS =
    "Invalid characters in hex string. Use hexadecimal values only.";
constexpr std::string_view ODD_LENGTH =
    "Hex string length must be even (each byte is 2 hex digits).";

// The terminating NUL is not part of the view, so a NUL byte in the input counts as a non-digit.
bool is_hex_digit(char c) {
    return std::string_view("0123456789abcdefABCDEF").find(c) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string digits;
    bool invalid_character = false;
    for (char c : text) {
        // Only the space is a blank here; a tab or newline counts as an invalid character.
        if (c == ' ') {
            continue;
        }
        invalid_character = invalid_character || !is_hex_digit(c);
        digits.push_back(c);
    }

    try {
        const pcsc::Bytes bytes = pcsc::parse_command_string(text);
        fuzz::require(!invalid_character && digits.size() % 2 == 0,
                      "a malformed command string was accepted");
        // Two digits make one byte: "1A 2b" leaves four digits and needs two bytes, and empty or
        // all-blank text needs none.
        fuzz::require(bytes.size() * 2 == digits.size(), "wrong number of bytes");
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            unsigned value = 0;
            // Base 16 takes either letter case, so "1A" and "1a" both give 26.
            std::from_chars(&digits[2 * i], &digits[2 * i] + 2, value, 16);
            fuzz::require(bytes[i] == value, "a byte differs from its two digits");
        }
    } catch (const std::invalid_argument& error) {
        // The invalid character is tested first: "1g2" is also odd but expects that message, while
        // "123" expects the odd-length one. An empty view means neither fault was found.
        const std::string_view expected = invalid_character        ? INVALID_CHARACTERS
                                          : digits.size() % 2 != 0 ? ODD_LENGTH
                                                                   : std::string_view();
        fuzz::require(!expected.empty(), "a well-formed command string was refused");
        fuzz::require(error.what() == expected,
                      std::string("wrong message for a malformed string: ") + error.what());
    }
    return 0;
}
