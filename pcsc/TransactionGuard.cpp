#include "pcsc/TransactionGuard.h"

#include <utility>

#include "pcsc/Library.h"

namespace pcsc {

Result<TransactionGuard> TransactionGuard::begin(const SharedConnection& connection) {
    if (connection.card_ == 0) {
        return fail(error_from_code(SCARD_E_INVALID_HANDLE, "The connection is closed."));
    }
    const LONG code = library().begin_transaction(static_cast<SCARDHANDLE>(connection.card_));
    if (code != SCARD_S_SUCCESS) {
        return fail(error_from_code(code));
    }
    return TransactionGuard(connection.card_);
}

TransactionGuard::~TransactionGuard() {
    end();
}

TransactionGuard::TransactionGuard(TransactionGuard&& other) noexcept
    : card_(std::exchange(other.card_, 0)) {}

TransactionGuard& TransactionGuard::operator=(TransactionGuard&& other) noexcept {
    if (this != &other) {
        end();
        card_ = std::exchange(other.card_, 0);
    }
    return *this;
}

Result<void> TransactionGuard::end() {
    if (card_ == 0) {
        return {};
    }
    const LONG code = library().end_transaction(static_cast<SCARDHANDLE>(std::exchange(card_, 0)),
                                                SCARD_LEAVE_CARD);
    if (code != SCARD_S_SUCCESS) {
        return fail(error_from_code(code));
    }
    return {};
}

}  // namespace pcsc
