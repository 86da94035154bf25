#pragma once
// The byte lists the PC/SC layer and the card module pass around.

#include <cstdint>
#include <vector>

namespace pcsc {

using Bytes = std::vector<std::uint8_t>;

}  // namespace pcsc
