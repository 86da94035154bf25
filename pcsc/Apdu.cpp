/*
 * Lays a short APDU out in a caller's fixed buffer as header, optional Lc with data, and optional
 * Le; bytes() runs the same encoding and copies the part written.
 */
#include "pcsc/Apdu.h"

#include <algorithm>

namespace pcsc {

std::span<const std::uint8_t> Apdu::encode(std::array<std::uint8_t, MAX_ENCODED>& out) const {
    if (!encodable()) {
        return {};
    }
    std::size_t size = 0;
    for (std::uint8_t byte : {cla, ins, p1, p2}) {
        out[size++] = byte;
    }
    if (!data.empty()) {
        out[size++] = static_cast<std::uint8_t>(data.size());
        // Data starts at index 5, after four header bytes and Lc: three data bytes give size 8,
        // where Le goes next.
        size = static_cast<std::size_t>(std::copy(data.begin(), data.end(), out.begin() + 5) -
                                        out.begin());
    }
    if (le) {
        out[size++] = *le;
    }
    return {out.data(), size};
}

Bytes Apdu::bytes() const {
    std::array<std::uint8_t, MAX_ENCODED> buffer{};
    const auto encoded = encode(buffer);
    return Bytes(encoded.begin(), encoded.end());
}

}  // namespace pcsc
