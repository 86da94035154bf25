#pragma once
// One card session: a shared connection that holds the card in a PC/SC transaction for the
// whole of a body of work, so no other program's APDUs come between ours.
//
//   with_card_session(reader_name, body)   the reader named exactly (or the first): connect,
//                                          begin, body, end, disconnect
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
#include "pcsc/API.h"

namespace mykad {

/// How long connect and begin may wait for a card that another program holds.
inline constexpr std::chrono::seconds CARD_BUSY_BOUND{10};

using SessionBody = std::function<void(pcsc::Connection&)>;

/// Runs `body` on a connection to `reader` inside one transaction. Raises the connect failures of
/// connect_mykad, or the busy-card MyKadError once `bound` passes; whatever `body` raises passes
/// through unchanged.
void with_card_session(const pcsc::Reader& reader, const SessionBody& body,
                       std::chrono::milliseconds bound = CARD_BUSY_BOUND);

/// The MyKadError for a failed connect: its message, or "Could not connect. Insert a MyKad and try
/// again." when it has none, with the cause of its PC/SC failure.
MyKadError connect_error(const pcsc::ConnectResult& failed);

/// resolve_reader(reader_name), then the session above.
void with_card_session(const std::optional<std::string>& reader_name, const SessionBody& body);

}  // namespace mykad
