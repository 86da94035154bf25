/*
 * Checks that no other connection holds a reader's card by trying an exclusive one and giving it
 * straight back without a reset; false also covers a missing card or PC/SC service.
 */
#include "tests/support/CardRelease.h"

#include <winscard.h>

namespace testing_support {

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

}  // namespace testing_support
