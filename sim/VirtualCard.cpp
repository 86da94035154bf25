#include "sim/VirtualCard.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "pcsc/Platform.h"
#include "sim/Socket.h"

namespace sim {

namespace {

// The one-byte control messages of vpcd.
constexpr std::uint8_t POWER_OFF = 0x00;
constexpr std::uint8_t POWER_ON = 0x01;
constexpr std::uint8_t RESET = 0x02;
constexpr std::uint8_t GET_ATR = 0x04;

// Reads exactly `size` bytes; false on end of stream or error.
bool read_exact(SocketHandle socket, std::uint8_t* into, std::size_t size) {
    while (size > 0) {
        const std::ptrdiff_t got = receive_some(socket, into, size);
        if (got <= 0) {
            return false;
        }
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    // The driver waits for our answer: acknowledge at once rather than after the delayed-ACK
    // timer.
    acknowledge_now(socket);
    return true;
}

bool write_frame(SocketHandle socket, const Bytes& payload) {
    Bytes frame;
    frame.reserve(payload.size() + 2);
    frame.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    frame.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    frame.insert(frame.end(), payload.begin(), payload.end());
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const std::ptrdiff_t n = send_some(socket, frame.data() + sent, frame.size() - sent);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// A PC/SC context for the waiting helpers, released when done.
class ScopedContext {
  public:
    ScopedContext() {
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_) !=
            SCARD_S_SUCCESS) {
            context_ = 0;
        }
    }
    ~ScopedContext() {
        if (context_ != 0) {
            SCardReleaseContext(context_);
        }
    }
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;
    SCARDCONTEXT get() const { return context_; }

  private:
    SCARDCONTEXT context_ = 0;
};

/// No event count noted: the card has not been seen present since pcscd last started.
constexpr std::int64_t NO_COUNT = -1;

// Waits until the reader's PC/SC state shows (or no longer shows) a card; the reader's event
// count at that moment, or nothing on timeout. An empty reader counts only once its event count
// differs from `seen_present` (a count at which the card was seen in it, or NO_COUNT).
//
// The count moves only when pcscd's own poll of the reader sees a card come or go. A client that
// dies holding a transaction makes pcscd reset the card; when the card has just been pulled
// that reset fails and marks the reader empty behind the poll's back, and a card put back before
// the next poll (400 ms) is then never reported, since the poll saw it present all along. So
// the card is out only once the poll itself has seen it leave.
std::optional<std::int64_t> wait_for_state(const std::string& reader, bool present,
                                           std::chrono::milliseconds timeout,
                                           std::int64_t seen_present = NO_COUNT) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    while (true) {
        // A context of pcscd's previous life would not see the new one: make one per round.
        const ScopedContext context;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (context.get() != 0) {
            const LONG rv = SCardGetStatusChange(context.get(), 0, &state, 1);
            if (rv == SCARD_S_SUCCESS) {
                const bool has_card = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
                const auto count = static_cast<std::int64_t>(state.dwEventState >> 16);
                if (has_card == present && (present || count != seen_present)) {
                    return count;
                }
                state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
                if (left.count() <= 0) {
                    return std::nullopt;
                }
                SCardGetStatusChange(context.get(), static_cast<DWORD>(left.count()), &state, 1);
                continue;
            }
        }
        if (left.count() <= 0) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

struct VirtualCard::Impl {
    Impl(std::uint16_t port_number, std::string reader_name)
        : port(port_number), reader(std::move(reader_name)) {}

    std::uint16_t port;
    std::string reader;
    Card card;

    std::mutex lifecycle;     // insert/pull/connect/disconnect, one at a time
    std::mutex socket_guard;  // `open`, which the serving thread closes when the card leaves
    std::optional<SocketHandle> open;
    std::thread server;
    std::atomic<bool> connected = false;
    // The reader's event count when PC/SC last saw this card in it (see wait_for_state).
    std::atomic<std::int64_t> seen_present = NO_COUNT;

    std::mutex pace_guard;  // `timing` and `leaving`
    std::condition_variable pace_wake;
    std::optional<T0Timing> timing;  // none: answer at once
    bool leaving = false;            // the card is being taken out: stop holding answers back

    // Keeps an answer until a real card at the line's speed would have sent its last character,
    // counted from the command's arrival; false when the card is taken out meanwhile.
    bool hold_back(const Bytes& command, const Bytes& answer,
                   std::chrono::steady_clock::time_point arrived) {
        std::unique_lock lock(pace_guard);
        if (!timing) {
            return true;
        }
        const auto due = arrived + timing->exchange_time(command, answer);
        return !pace_wake.wait_until(lock, due, [this] { return leaving; });
    }

    // One message from the driver; false when the connection is over.
    bool handle(SocketHandle socket, const Bytes& payload,
                std::chrono::steady_clock::time_point arrived) {
        if (payload.size() == 1) {
            switch (payload[0]) {
                case POWER_OFF:
                case POWER_ON:
                    card.power_on();
                    return true;
                case RESET:
                    card.reset();
                    return true;
                case GET_ATR:
                    return write_frame(socket, card.atr());
                default:
                    break;
            }
        }
        const Bytes answer = card.respond(payload);
        if (!answer.empty() && !hold_back(payload, answer, arrived)) {
            return false;
        }
        if (card.gone()) {
            if (!answer.empty()) {
                write_frame(socket, answer);
            }
            leave(socket);
            return false;
        }
        // A mute card keeps the reader waiting, and still hears power changes and its removal.
        return answer.empty() || write_frame(socket, answer);
    }

    // The card is pulled after its last answer: reset the connection rather than close it in
    // order, so the driver fails the next command (it takes an orderly end of stream in the
    // middle of a command for an empty answer, and reports success).
    void leave(SocketHandle socket) {
        const std::lock_guard lock(socket_guard);
        // Out before the reset: the client may hear of it before this thread runs again.
        connected = false;
        abort_socket(socket);
        open.reset();
    }

    void serve(SocketHandle socket) {
        std::uint8_t header[2];
        while (read_exact(socket, header, 2)) {
            Bytes payload(static_cast<std::size_t>((header[0] << 8) | header[1]));
            if (!read_exact(socket, payload.data(), payload.size()) ||
                !handle(socket, payload, std::chrono::steady_clock::now())) {
                break;
            }
        }
        connected = false;
    }

    // Caller holds `lifecycle`.
    void close_connection() {
        {
            const std::lock_guard lock(pace_guard);
            leaving = true;
        }
        pace_wake.notify_all();
        {
            const std::lock_guard lock(socket_guard);
            if (open) {
                shut_down(*open);
            }
        }
        if (server.joinable()) {
            server.join();
        }
        if (open) {
            close_socket(*open);
            open.reset();
        }
        connected = false;
        const std::lock_guard lock(pace_guard);
        leaving = false;
    }

    // Caller holds `lifecycle`.
    void open_connection() {
        close_connection();
        const auto connection = connect_loopback(port);
        if (!connection) {
            throw std::runtime_error("no vpcd reader listens on 127.0.0.1:" + std::to_string(port) +
                                     " (" + connection.error() +
                                     "); is pcscd running with the vpcd driver?");
        }
        const SocketHandle socket = *connection;
        card.power_on();
        open = socket;  // no server thread yet
        connected = true;
        server = std::thread([this, socket] { serve(socket); });
    }
};

VirtualCard::VirtualCard(std::uint16_t port, std::string reader_name)
    : impl_(std::make_unique<Impl>(port, std::move(reader_name))) {}

VirtualCard::~VirtualCard() {
    const std::lock_guard lock(impl_->lifecycle);
    impl_->close_connection();
}

void VirtualCard::insert(const Profile& profile, const Faults& faults) {
    JpnFiles files = jpn_files(profile);
    const std::lock_guard lock(impl_->lifecycle);
    impl_->card.set_files(std::move(files));
    impl_->card.set_faults(faults);
    impl_->card.clear_log();
    if (impl_->connected) {
        return;
    }
    // A card a fault took out may still look present to pcscd until its next poll.
    if (!impl_->reader.empty() && !wait_until_absent()) {
        throw std::runtime_error("PC/SC still sees a card in " + impl_->reader);
    }
    impl_->open_connection();
    if (!impl_->reader.empty() && !wait_until_present()) {
        throw std::runtime_error("PC/SC did not see the card inserted in " + impl_->reader);
    }
}

void VirtualCard::pull() {
    const std::lock_guard lock(impl_->lifecycle);
    if (!impl_->reader.empty()) {
        wait_until_present(std::chrono::milliseconds(0));  // notes the count it is in at
    }
    impl_->close_connection();
    if (!impl_->reader.empty() && !wait_until_absent()) {
        throw std::runtime_error("PC/SC did not see the card pulled from " + impl_->reader);
    }
}

void VirtualCard::connect() {
    const std::lock_guard lock(impl_->lifecycle);
    impl_->open_connection();
}

void VirtualCard::disconnect() {
    const std::lock_guard lock(impl_->lifecycle);
    impl_->close_connection();
    // Set aside for a pcscd restart, whose counts start again.
    impl_->seen_present = NO_COUNT;
}

void VirtualCard::set_profile(const Profile& profile) {
    impl_->card.set_files(jpn_files(profile));
}

void VirtualCard::set_faults(const Faults& faults) {
    impl_->card.set_faults(faults);
}

void VirtualCard::set_line_speed(std::optional<LineSpeed> speed) {
    const std::lock_guard lock(impl_->pace_guard);
    impl_->timing = speed ? std::optional<T0Timing>(*speed) : std::nullopt;
}

void VirtualCard::clear_log() {
    impl_->card.clear_log();
}

std::vector<Bytes> VirtualCard::log() const {
    return impl_->card.log();
}

bool VirtualCard::inserted() const {
    return impl_->connected;
}

bool VirtualCard::wait_until_present(std::chrono::milliseconds timeout) const {
    const std::optional<std::int64_t> count = wait_for_state(impl_->reader, true, timeout);
    if (count) {
        impl_->seen_present = *count;
    }
    return count.has_value();
}

bool VirtualCard::wait_until_absent(std::chrono::milliseconds timeout) const {
    const bool gone =
        wait_for_state(impl_->reader, false, timeout, impl_->seen_present).has_value();
    if (gone) {
        impl_->seen_present = NO_COUNT;
    }
    return gone;
}

const std::string& VirtualCard::reader_name() const {
    return impl_->reader;
}

}  // namespace sim
