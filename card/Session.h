#pragma once
// One card session: a shared connection that holds the card in a PC/SC transaction for the
// whole of a body of work, so no other program's APDUs come between ours.
//
//   with_card_session(reader_name, body)   lists the readers and connects on one context: the
//                                          reader named exactly (or the first); begin, body, end,
//                                          disconnect; the reader it chose
//   with_card_session(reader, body)        the same with a reader already chosen (no listing)
//
// Connect and begin together wait at most CARD_BUSY_BOUND for another program that holds the
// card; then the session fails with Cause::CardBusy. The connection is disconnected on every
// way out, and ending the transaction never changes the outcome of the body.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "card/MyKadError.h"
#include "pcsc/Connections.h"
#include "pcsc/Error.h"
#include "pcsc/Reader.h"

namespace mykad {

/// How long connect and begin may wait for a card that another program holds.
inline constexpr std::chrono::seconds CARD_BUSY_BOUND{10};

using SessionBody = std::function<void(pcsc::SharedConnection&)>;

/// Runs `body` on a connection to `reader` inside one transaction, on `context`, which the
/// session takes over. Raises the connect failures of connect_error, or the busy-card MyKadError
/// once `bound` passes; whatever `body` raises passes through unchanged.
void with_card_session(pcsc::Context context, const pcsc::Reader& reader, const SessionBody& body,
                       std::chrono::milliseconds bound = CARD_BUSY_BOUND);

/// The same on a context of the session's own.
void with_card_session(const pcsc::Reader& reader, const SessionBody& body,
                       std::chrono::milliseconds bound = CARD_BUSY_BOUND);

/// choose_reader(reader_name) over the readers of one context, then the session on it; the
/// reader it chose.
pcsc::Reader with_card_session(const std::optional<std::string>& reader_name,
                               const SessionBody& body);

/// The MyKadError for a failed connect (or start of the transaction): "No card in reader. Please
/// insert a smart card." or "Connection error: {text}", with the cause of the PC/SC failure.
MyKadError connect_error(const pcsc::Error& error);

}  // namespace mykad
