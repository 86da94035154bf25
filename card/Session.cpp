#include "card/Session.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "card/ReaderChoice.h"
#include "pcsc/API.h"
#include "pcsc/TransactionGuard.h"

namespace mykad {
namespace {

/// What a PC/SC failure on the way to the card means for the read: unlike a failed transmission,
/// it may be that the service or the reader was never there.
Cause connect_cause(const pcsc::Error& error) {
    switch (error.kind()) {
        case pcsc::ErrorKind::NoService:
            return Cause::ServiceUnavailable;
        case pcsc::ErrorKind::Transport:
            return Cause::LostContact;
        case pcsc::ErrorKind::NoCard:
            return Cause::NoCard;
        case pcsc::ErrorKind::SharingViolation:
            return Cause::CardBusy;
        case pcsc::ErrorKind::UnknownReader:
        case pcsc::ErrorKind::NoReaders:
            return Cause::ReaderNotFound;
        default:
            return Cause::Card;
    }
}

MyKadError busy_error(const pcsc::Reader& reader) {
    return MyKadError(CARD_BUSY, {reader.str()}, Cause::CardBusy);
}

/// The card held for a body of work. Members end in reverse order: the transaction before the
/// disconnect.
struct HeldCard {
    pcsc::SharedConnection connection;
    pcsc::TransactionGuard transaction;
};

/// The connect and the start of the transaction, on the caller's thread.
pcsc::Result<HeldCard> open_held(pcsc::Context context, const pcsc::Reader& reader) {
    return pcsc::SharedConnection::open(std::move(context), reader, pcsc::ProtocolPreference::T0T1)
        .and_then([](pcsc::SharedConnection connection) -> pcsc::Result<HeldCard> {
            auto transaction = pcsc::TransactionGuard::begin(connection);
            if (!transaction) {
                return pcsc::fail(transaction.error());
            }
            return HeldCard{std::move(connection), std::move(*transaction)};
        });
}

/// The connect and the start of the transaction when another program may hold the card.
/// pcsc-lite's SCardConnect waits inside the service while another program's transaction holds
/// the card, and SCardBeginTransaction retries inside the client library with no end: neither
/// can be given a timeout. So both run on a thread of their own that the caller may leave behind;
/// the thread then ends the transaction and disconnects by itself once the calls come back.
class Opening {
  public:
    /// Starts the connect and begin on their own thread, on `context`.
    static std::shared_ptr<Opening> start(pcsc::Context context, const pcsc::Reader& reader) {
        auto opening = std::make_shared<Opening>();
        std::thread([opening, context = std::move(context), reader]() mutable {
            opening->run(std::move(context), reader);
        }).detach();
        return opening;
    }

    /// The outcome, or nothing when `bound` passed first; the opening is then left behind.
    std::optional<pcsc::Result<HeldCard>> wait(std::chrono::steady_clock::duration bound) {
        std::unique_lock lock(mutex_);
        if (!done_.wait_for(lock, bound, [this] { return outcome_.has_value(); })) {
            abandoned_ = true;
            return std::nullopt;
        }
        return std::move(outcome_);
    }

  private:
    void run(pcsc::Context context, const pcsc::Reader& reader) {
        pcsc::Result<HeldCard> outcome = open_held(std::move(context), reader);
        std::unique_lock lock(mutex_);
        if (!abandoned_) {
            outcome_ = std::move(outcome);
            done_.notify_one();
        }
    }  // nobody waits any more: the card, if held, is let go here

    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<pcsc::Result<HeldCard>> outcome_;
    bool abandoned_ = false;
};

/// Connect and begin, waiting at most `bound` for another program that holds the card; nothing
/// when the bound passed.
std::optional<pcsc::Result<HeldCard>> open_within(pcsc::Context context,
                                                  const pcsc::Reader& reader,
                                                  std::chrono::milliseconds bound) {
    // A card that no connection holds has no transaction to wait for, so the usual read opens it
    // here: the thread costs a read half a millisecond on an idle machine and several on a busy
    // one, mostly in waiting for the scheduler to start it. A program that connects and begins in
    // the instant between the question and the connect holds the read only until its transaction
    // ends.
    if (context.card_use(reader) == pcsc::CardUse::Free) {
        return open_held(std::move(context), reader);
    }
    return Opening::start(std::move(context), reader)->wait(bound);
}

/// Lets the card go on every way out of the body: the transaction ends, then disconnect_reader
/// disconnects (and reports a refused disconnect).
class Release {
  public:
    explicit Release(HeldCard& held) : held_(held) {}
    ~Release() {
        // A card taken out mid-read makes this fail; the read's outcome stands regardless.
        held_.transaction.end();
        pcsc::disconnect_reader(pcsc::Connection(std::move(held_.connection)));
    }
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;

  private:
    HeldCard& held_;
};

}  // namespace

MyKadError connect_error(const pcsc::Error& error) {
    // The service's own text stays as it is; the rest is worded for every front end alike.
    if (error.kind() == pcsc::ErrorKind::NoCard) {
        return MyKadError(NO_CARD, {}, Cause::NoCard);
    }
    return MyKadError(CONNECTION_ERROR, {error.text}, connect_cause(error));
}

void with_card_session(pcsc::Context context, const pcsc::Reader& reader, const SessionBody& body,
                       std::chrono::milliseconds bound) {
    std::optional<pcsc::Result<HeldCard>> outcome = open_within(std::move(context), reader, bound);
    if (!outcome) {
        throw busy_error(reader);
    }
    if (!*outcome) {
        throw connect_error(outcome->error());
    }
    HeldCard& held = **outcome;
    const Release release(held);
    body(held.connection);
}

void with_card_session(const pcsc::Reader& reader, const SessionBody& body,
                       std::chrono::milliseconds bound) {
    pcsc::Result<pcsc::Context> context = pcsc::Context::establish();
    if (!context) {
        throw connect_error(context.error());
    }
    with_card_session(std::move(*context), reader, body, bound);
}

pcsc::Reader with_card_session(const std::optional<std::string>& reader_name,
                               const SessionBody& body) {
    pcsc::Result<pcsc::Context> context = pcsc::Context::establish();
    pcsc::Reader reader = choose_reader(context, reader_name);
    with_card_session(std::move(*context), reader, body);
    return reader;
}

}  // namespace mykad
