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
#include <span>
#include <vector>

#include "pcsc/Apdu.h"
#include "pcsc/Bytes.h"
#include "pcsc/Reader.h"
#include "pcsc/Response.h"
#include "pcsc/Result.h"

namespace pcsc {

/// A PC/SC context or card handle as the platform's library gave it, held as a plain integer.
using Handle = std::uintptr_t;

/// A PC/SC context. Released when destroyed, unless close() came first.
class Context {
  public:
    /// Establishes a context of user scope with the service.
    static Result<Context> establish();

    explicit Context(Handle context) : context_(context) {}
    ~Context();
    Context(Context&& other) noexcept;
    Context& operator=(Context&& other) noexcept;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Handle get() const { return context_; }
    /// The readers the service reports on this context, in its order; empty when it has none.
    Result<std::vector<Reader>> list_readers() const;
    /// Releases the context now; the release's error, if the library refused it.
    Result<void> close();

  private:
    Handle context_ = 0;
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
    ~SharedConnection();
    SharedConnection(SharedConnection&& other) noexcept;
    SharedConnection& operator=(SharedConnection&& other) noexcept;
    SharedConnection(const SharedConnection&) = delete;
    SharedConnection& operator=(const SharedConnection&) = delete;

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

    Context context_;
    Handle card_ = 0;
    unsigned long protocol_ = 0;
    Bytes receive_buffer_;
};

/// A raw card handle opened with SCARD_SHARE_DIRECT, for control commands. Its context is held
/// by the caller. Disconnected (leaving the card) when destroyed unless disconnect_reader came
/// first.
class DirectHandle {
  public:
    explicit DirectHandle(Handle card) : card_(card) {}
    ~DirectHandle();
    DirectHandle(DirectHandle&& other) noexcept;
    DirectHandle& operator=(DirectHandle&& other) noexcept;
    DirectHandle(const DirectHandle&) = delete;
    DirectHandle& operator=(const DirectHandle&) = delete;

    Handle get() const { return card_; }
    /// Disconnects with SCARD_LEAVE_CARD; the error if the library refused it.
    Result<void> close();

  private:
    Handle card_ = 0;
};

}  // namespace pcsc
