#pragma once
// Helpers shared by the card module's tests that run against the virtual card.
//
//   hex(bytes)        "00 A4 04 00": how the card layer writes commands, for readable APDU logs
//   test_jpeg()       a stand-in JPEG: start and end markers around bytes that never form one
//   files_selected(log)   the JPN files a card's APDU log read, in the order it read them

#include <cstdint>
#include <string>
#include <vector>

namespace card_test {

/// The bytes as upper-case pairs separated by single blanks.
std::string hex(const std::vector<std::uint8_t>& bytes);

/// FF D8, 3000 bytes without any marker, FF D9.
std::vector<std::uint8_t> test_jpeg();

/// The file numbers of the Select Info commands in `log`, each run of one file counted once.
std::vector<int> files_selected(const std::vector<std::vector<std::uint8_t>>& log);

}  // namespace card_test
