#include "card/Session.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "card/MyKadError.h"
#include "card/Read.h"

namespace mykad {
namespace {

/// What a PC/SC failure on the way to the card means for the read.
Cause cause_of(const pcsc::Error& error) {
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

/// The connect and the start of the transaction. pcsc-lite's SCardConnect waits inside the
/// service while another program's transaction holds the card, and SCardBeginTransaction retries
/// inside the client library with no end: neither can be given a timeout. So both run on a
/// thread of their own that the caller may leave behind; the thread then ends the transaction
/// and disconnects by itself once the calls come back.
class Opening {
  public:
    struct Outcome {
        pcsc::ConnectResult connected;
        std::optional<pcsc::Error> begin_error;
    };

    /// Starts the connect and begin on their own thread.
    static std::shared_ptr<Opening> start(const pcsc::Reader& reader) {
        auto opening = std::make_shared<Opening>();
        std::thread([opening, reader] { opening->run(reader); }).detach();
        return opening;
    }

    /// The outcome, or nothing when `bound` passed first; the opening is then left behind.
    std::optional<Outcome> wait(std::chrono::steady_clock::duration bound) {
        std::unique_lock lock(mutex_);
        if (!done_.wait_for(lock, bound, [this] { return outcome_.has_value(); })) {
            abandoned_ = true;
            return std::nullopt;
        }
        return std::move(outcome_);
    }

  private:
    void run(const pcsc::Reader& reader) {
        Outcome outcome{pcsc::connect_to_reader(reader, "share", "t0t1"), std::nullopt};
        if (outcome.connected) {
            outcome.begin_error =
                std::get<pcsc::SharedConnection>(*outcome.connected.connection).begin_transaction();
        }
        std::unique_lock lock(mutex_);
        if (!abandoned_) {
            outcome_ = std::move(outcome);
            done_.notify_one();
            return;
        }
        lock.unlock();
        // Nobody waits any more: let the other programs at the card again.
        if (outcome.connected && !outcome.begin_error) {
            std::get<pcsc::SharedConnection>(*outcome.connected.connection).end_transaction();
        }
    }  // the connection, if any, disconnects itself here

    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<Outcome> outcome_;
    bool abandoned_ = false;
};

/// Ends the transaction and hands the connection to disconnect_reader on every way out.
class Transaction {
  public:
    explicit Transaction(pcsc::Connection connection) : connection_(std::move(connection)) {}
    ~Transaction() {
        // A card taken out mid-read makes this fail; the read's outcome stands regardless.
        std::get<pcsc::SharedConnection>(*connection_).end_transaction();
        pcsc::disconnect_reader(std::move(connection_));
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    pcsc::Connection& get() { return *connection_; }

  private:
    std::optional<pcsc::Connection> connection_;
};

}  // namespace

MyKadError connect_error(const pcsc::ConnectResult& failed) {
    const Cause cause = failed.cause ? cause_of(*failed.cause) : Cause::Card;
    if (failed.error && !failed.error->empty()) {
        return MyKadError(*failed.error, cause);
    }
    return MyKadError(COULD_NOT_CONNECT, {}, cause);
}

void with_card_session(const pcsc::Reader& reader, const SessionBody& body,
                       std::chrono::milliseconds bound) {
    std::optional<Opening::Outcome> outcome = Opening::start(reader)->wait(bound);
    if (!outcome) {
        throw busy_error(reader);
    }
    if (!outcome->connected) {
        throw connect_error(outcome->connected);
    }
    if (outcome->begin_error) {
        const pcsc::Error& error = *outcome->begin_error;
        pcsc::disconnect_reader(std::move(outcome->connected.connection));
        if (error.kind() == pcsc::ErrorKind::NoCard) {
            throw MyKadError(NO_CARD, {}, Cause::NoCard);
        }
        throw MyKadError(CONNECTION_ERROR, {error.text}, cause_of(error));
    }
    Transaction transaction(std::move(*outcome->connected.connection));
    body(transaction.get());
}

void with_card_session(const std::optional<std::string>& reader_name, const SessionBody& body) {
    with_card_session(resolve_reader(reader_name), body);
}

}  // namespace mykad
