/*
 * Gives the virtual-card tests independent, stateless helpers that format bytes, make a photo and
 * condense a command log.
 */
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

std::vector<int> files_selected(const std::vector<std::vector<std::uint8_t>>& log) {
    std::vector<int> files;
    for (const std::vector<std::uint8_t>& apdu : log) {
        // The size check comes first because apdu[5] is read next. Only neighbouring repeats
        // collapse: files 1, 1, 2, 1 give 1, 2, 1, so a return to an earlier file stays visible.
        if (apdu.size() > 5 && apdu[0] == 0xCC && apdu[1] == 0x00 &&
            (files.empty() || files.back() != apdu[5])) {
            files.push_back(apdu[5]);
        }
    }
    return files;
}

}  // namespace card_test
