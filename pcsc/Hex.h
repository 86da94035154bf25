#pragma once
// Bytes as text, the way commands are written to the layer (see parse_command_string):
//
//   hex_byte(0x3B)             "3B"
//   hex_bytes({0x00, 0xA4})    "00 A4": upper-case pairs, one blank between

#include <cstdint>
#include <string>

#include "pcsc/Bytes.h"

namespace pcsc {

/// One byte as two upper-case hexadecimal digits.
std::string hex_byte(std::uint8_t value);

/// The bytes as upper-case hexadecimal pairs separated by single blanks; empty for none.
std::string hex_bytes(const Bytes& bytes);

}  // namespace pcsc
