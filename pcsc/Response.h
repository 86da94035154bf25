#pragma once
// The card's answer to one APDU, as the PC/SC layer receives it and the card module judges it.

#include <cstdint>

#include "pcsc/Bytes.h"

namespace pcsc {

struct Response {
    Bytes data;
    std::uint8_t sw1 = 0;
    std::uint8_t sw2 = 0;

    bool operator==(const Response&) const = default;
};

}  // namespace pcsc
