/*
 * Starts a PC/SC transaction on the card handle a connection holds and returns the guard that ends
 * it; a closed connection fails before the library is called.
 */
#include "pcsc/TransactionGuard.h"

#include "pcsc/Library.h"

namespace pcsc {

Result<TransactionGuard> TransactionGuard::begin(const SharedConnection& connection) {
    const Handle card = connection.card_.get();
    if (card == 0) {
        return fail(error_from_code(SCARD_E_INVALID_HANDLE, "The connection is closed."));
    }
    const LONG code = library().begin_transaction(static_cast<SCARDHANDLE>(card));
    if (code != SCARD_S_SUCCESS) {
        return fail(error_from_code(code));
    }
    return TransactionGuard(card);
}

}  // namespace pcsc
