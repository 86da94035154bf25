#pragma once
// A command APDU as typed fields, the way the card module builds its commands:
//
//   Apdu{0xCC, 0x06, 0x00, 0x00, {}, 0xF0}     CLA INS P1 P2, no data, Le F0
//   apdu.encode(buffer)                         CC 06 00 00 F0 on the wire
//
// Short APDUs only (ISO/IEC 7816-4): at most 255 data bytes behind a one-byte Lc, and a one-byte
// Le. A longer data field cannot be encoded; SharedConnection::transmit refuses it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pcsc/Bytes.h"

namespace pcsc {

struct Apdu {
    /// The most data bytes a short APDU's one-byte Lc can announce.
    static constexpr std::size_t MAX_DATA = 255;
    /// The longest encoded short APDU: header, Lc, data and Le.
    static constexpr std::size_t MAX_ENCODED = 4 + 1 + MAX_DATA + 1;

    std::uint8_t cla = 0;
    std::uint8_t ins = 0;
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 0;
    Bytes data;                      // sent behind Lc when not empty
    std::optional<std::uint8_t> le;  // the length expected back, when the command asks for one

    /// Whether the data fits a short APDU.
    bool encodable() const { return data.size() <= MAX_DATA; }
    /// Writes the command into `out` and gives the part written; empty when not encodable().
    std::span<const std::uint8_t> encode(std::array<std::uint8_t, MAX_ENCODED>& out) const;
    /// The encoded command as bytes; empty when not encodable().
    Bytes bytes() const;

    bool operator==(const Apdu&) const = default;
};

}  // namespace pcsc
