#include "tests/card/CardTestSupport.h"

#include <winscard.h>

namespace card_test {

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t byte : bytes) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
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

bool card_released(const char* reader) {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        return false;
    }
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    const LONG result = SCardConnect(context, reader, SCARD_SHARE_EXCLUSIVE,
                                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    if (result == SCARD_S_SUCCESS) {
        SCardDisconnect(card, SCARD_LEAVE_CARD);
    }
    SCardReleaseContext(context);
    return result == SCARD_S_SUCCESS;
}

}  // namespace card_test
