#pragma once
// The RAII owners of PC/SC contexts and card handles, and the typed path the card module takes:
//
//   auto context = Context::establish();          one round trip to the service
//   auto readers = context->list_readers();        the readers, on that context
//   auto card = SharedConnection::open(std::move(*context), readers->front(), T0T1);
//   auto answer = card->transmit(Apdu{...});       Result<Response>
//
// A read that lists and connects this way makes one context, not one per step. Every failure is
// one Error (Error.h) inside a Result (Result.h); nothing here prints or throws. No platform
// header comes in through here: handles travel as plain integers.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "pcsc/Apdu.h"
#include "pcsc/OwnedHandle.h"
#include "pcsc/Reader.h"
#include "pcsc/Response.h"
#include "pcsc/Result.h"

namespace pcsc {

/// The calls that let an owned handle go (OwnedHandle.h); the library's refusal, if any.
Result<void> release_context(Handle context);
Result<void> disconnect_leaving_card(Handle card);
Result<void> end_transaction(Handle card);

/// Whether a card is held by a connection, as the service saw it at the moment of asking.
enum class CardUse { Free, Held };

/// A PC/SC context. Released when destroyed, unless close() came first.
class Context {
  public:
    /// Establishes a context of user scope with the service.
    static Result<Context> establish();

    explicit Context(Handle context) : context_(context) {}

    Handle get() const { return context_.get(); }
    /// The readers the service reports on this context, in its order; empty when it has none.
    Result<std::vector<Reader>> list_readers() const;
    /// Whether any connection, shared or exclusive, holds the card in `reader` now: one round
    /// trip, answered at once.
    Result<CardUse> card_use(const Reader& reader) const;
    /// Releases the context now; the release's error, if the library refused it.
    Result<void> close() { return context_.reset(); }

  private:
    OwnedHandle<release_context> context_;
};

/// The protocol wish of a shared connect.
enum class ProtocolPreference { T0T1, None };

/// An APDU channel to the card in a reader. Owns its context and card handle and closes both
/// when destroyed, so nothing stays open whatever way it goes.
class SharedConnection {
  public:
    /// Connects to `reader` in shared mode on `context`, which the connection then owns; the
    /// error when that fails, with nothing left open.
    static Result<SharedConnection> open(Context context, const Reader& reader,
                                         ProtocolPreference preference);
    SharedConnection(SharedConnection&& other) noexcept = default;
    /// Disconnects the card held first: member by member, its context would go before it.
    SharedConnection& operator=(SharedConnection&& other) noexcept;

    /// Sends one command APDU; the card's response, or the error. A command whose data does not
    /// fit a short APDU is refused unsent.
    Result<Response> transmit(const Apdu& apdu);
    /// Sends bytes as they stand, for commands written by hand (send_command).
    Result<Response> transmit(std::span<const std::uint8_t> apdu);
    /// Disconnects and releases the context; the error if the disconnect was refused.
    Result<void> disconnect();
    /// The protocol the card and reader agreed on (SCARD_PROTOCOL_T0 or _T1).
    unsigned long active_protocol() const { return protocol_; }

  private:
    friend class TransactionGuard;
    SharedConnection(Context context, Handle card, unsigned long protocol);

    // Destroyed in reverse: the card is disconnected before its context is released.
    Context context_;
    OwnedHandle<disconnect_leaving_card> card_;
    unsigned long protocol_ = 0;
    // Room for the longest answer (an extended APDU's), taken on the first transmit and never
    // cleared: a short answer touches one page of it, not all sixteen.
    std::unique_ptr<std::uint8_t[]> receive_buffer_;
};

/// A raw card handle opened with SCARD_SHARE_DIRECT, for control commands. Its context is held
/// by the caller. Disconnected (leaving the card) when destroyed unless disconnect_reader came
/// first.
class DirectHandle {
  public:
    explicit DirectHandle(Handle card) : card_(card) {}

    Handle get() const { return card_.get(); }
    /// Disconnects with SCARD_LEAVE_CARD; the error if the library refused it.
    Result<void> close() { return card_.reset(); }

  private:
    OwnedHandle<disconnect_leaving_card> card_;
};

}  // namespace pcsc
