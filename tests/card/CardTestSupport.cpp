#include "tests/card/CardTestSupport.h"

#include "pcsc/Hex.h"

namespace card_test {

std::string hex(const std::vector<std::uint8_t>& bytes) {
    return pcsc::hex_bytes(bytes);
}

std::vector<std::uint8_t> test_jpeg() {
    std::vector<std::uint8_t> jpeg{0xFF, 0xD8};
    // Values below FF, so no marker hides inside.
    for (int i = 0; i < 3000; ++i) {
        jpeg.push_back(static_cast<std::uint8_t>(i % 251));
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

}  // namespace card_test
