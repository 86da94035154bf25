#pragma once
// A PC/SC transaction held for a scope: while it lives no other program's connects and
// transactions reach the card, so no foreign APDU comes between ours.
//
//   auto transaction = TransactionGuard::begin(connection);   blocks while another holds it
//   ...                                                       the APDUs
//   transaction->end();                                       or leave the scope
//
// It holds the card handle, not the connection object, so both may move; it must end before the
// connection disconnects (declare it after the connection). Ending leaves the card as it is.

#include "pcsc/Connections.h"
#include "pcsc/Result.h"

namespace pcsc {

class TransactionGuard {
  public:
    /// Begins a transaction on `connection`'s card.
    static Result<TransactionGuard> begin(const SharedConnection& connection);
    /// Ends the transaction now; the error if the library refused it. Left to the destructor, a
    /// failure (a card taken out) is of no consequence.
    Result<void> end() { return card_.reset(); }

  private:
    explicit TransactionGuard(Handle card) : card_(card) {}

    OwnedHandle<end_transaction> card_;
};

}  // namespace pcsc
