#include "pcsc/Monitor.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "pcsc/API.h"
#include "pcsc/Connections.h"
#include "pcsc/Error.h"
#include "pcsc/Library.h"
#include "pcsc/ReaderNames.h"

namespace pcsc {

namespace {

constexpr char PNP_READER[] = "\\\\?PnP?\\Notification";
// Back-off while the service is away: quick to notice a restart, never a busy loop.
constexpr std::chrono::milliseconds FIRST_RETRY{100};
constexpr std::chrono::milliseconds LONGEST_RETRY{2000};
// Where the platform has no reader-list notification, the list is looked at this often.
constexpr std::chrono::milliseconds POLL_INTERVAL{1000};
// A cancel that came before the wait began is sent again this often until the thread ends.
constexpr std::chrono::milliseconds CANCEL_RETRY{20};
// How long the destructor waits for its thread before leaving it to end by itself.
constexpr std::chrono::milliseconds STOP_GRACE{2000};
// What other errors wait before the monitor looks again.
constexpr std::chrono::milliseconds ERROR_PAUSE{1000};
// While no reader is plugged in, a stop is seen within this.
constexpr std::chrono::milliseconds START_SLICE{100};

using Kind = MonitorEvent::Kind;

/// One reader as the monitor thread last saw it: its status and the PC/SC state word, whose high
/// half counts the card insertions and removals.
struct Seen {
    ReaderStatus status;
    DWORD state = SCARD_STATE_UNAWARE;
};

DWORD event_count(DWORD state) {
    return state >> 16;
}

/// The events that lead from `before` to `after`: readers gone (their cards first), then each
/// reader of `after` in list order.
std::vector<MonitorEvent> differences(const std::vector<Seen>& before,
                                      const std::vector<Seen>& after) {
    const auto find = [](const std::vector<Seen>& list, const std::string& name) {
        return std::find_if(list.begin(), list.end(),
                            [&](const Seen& seen) { return seen.status.name == name; });
    };
    std::vector<MonitorEvent> events;
    for (const Seen& old : before) {
        if (find(after, old.status.name) == after.end()) {
            if (old.status.card_present) {
                events.push_back({Kind::CardRemoved, old.status.name});
            }
            events.push_back({Kind::ReaderRemoved, old.status.name});
        }
    }
    for (const Seen& now : after) {
        const std::string& name = now.status.name;
        const auto old = find(before, name);
        if (old == before.end()) {
            events.push_back({Kind::ReaderAdded, name});
            if (now.status.card_present) {
                events.push_back({Kind::CardInserted, name});
            }
            continue;
        }
        const bool was = old->status.card_present;
        const bool is = now.status.card_present;
        // Out and in again between two looks: the state is the same, the count is not.
        const bool swapped = was && is && event_count(old->state) != event_count(now.state);
        if (was && (!is || swapped)) {
            events.push_back({Kind::CardRemoved, name});
        }
        if (is && (!was || swapped)) {
            events.push_back({Kind::CardInserted, name});
        }
    }
    return events;
}

std::vector<ReaderStatus> statuses(const std::vector<Seen>& seen) {
    std::vector<ReaderStatus> list;
    list.reserve(seen.size());
    for (const Seen& reader : seen) {
        list.push_back(reader.status);
    }
    return list;
}

Seen seen_from(const std::string& name, const ReaderState& state) {
    Seen seen;
    seen.status.name = name;
    seen.status.card_present = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
    seen.status.exclusive = (state.dwEventState & SCARD_STATE_EXCLUSIVE) != 0;
    const DWORD atr_length = std::min<DWORD>(state.cbAtr, sizeof state.rgbAtr);
    if (seen.status.card_present) {
        seen.status.atr.assign(state.rgbAtr, state.rgbAtr + atr_length);
    }
    seen.state = state.dwEventState & ~DWORD{SCARD_STATE_CHANGED};
    return seen;
}

/// What establishing a context found. On Windows the Smart Card service runs only while a reader
/// is plugged in, so there "no service" means "no reader".
enum class Reach { Connected, NoReaders, NoService };

/// What a failure to establish a context says about the service.
Reach reach_of(const Error& error) {
    return no_reader_plugged_in(error) ? Reach::NoReaders : Reach::NoService;
}

SCARDCONTEXT raw(const Context& context) {
    return static_cast<SCARDCONTEXT>(context.get());
}

/// Whether the code means the context is gone with the service.
bool service_gone(LONG code) {
    if (code == SCARD_E_INVALID_HANDLE) {
        return true;
    }
    const ErrorKind kind = error_from_code(code).kind();
    return kind == ErrorKind::NoService || kind == ErrorKind::Transport;
}

}  // namespace

struct Monitor::State {
    mutable std::mutex mutex;
    std::condition_variable changed;  // events, a stop, or the thread's end
    std::vector<MonitorEvent> pending;
    std::vector<ReaderStatus> latest;  // the thread's view, with the pending events
    ServiceState latest_service = ServiceState::Unknown;
    std::vector<ReaderStatus> published;  // as of the last wait()
    ServiceState published_service = ServiceState::Unknown;
    bool started = false;
    bool stopping = false;
    bool finished = false;

    // The thread's context, apart from `mutex`: a cancel may hang in a frozen service while
    // holding this one, and must not hold up wait() or readers() then.
    std::mutex context_mutex;
    SCARDCONTEXT context = 0;
    bool has_context = false;

    bool stop_requested() const {
        const std::lock_guard lock(mutex);
        return stopping;
    }

    /// Sleeps `pause` unless a stop comes first; false when it did.
    bool sleep(std::chrono::milliseconds pause) {
        std::unique_lock lock(mutex);
        return !changed.wait_for(lock, pause, [this] { return stopping; });
    }

    void publish(std::vector<MonitorEvent> events, const std::vector<Seen>& seen,
                 ServiceState service) {
        {
            const std::lock_guard lock(mutex);
            pending.insert(pending.end(), std::make_move_iterator(events.begin()),
                           std::make_move_iterator(events.end()));
            latest = statuses(seen);
            latest_service = service;
        }
        changed.notify_all();
    }

    /// Asks for a stop and cancels the thread's PC/SC wait, from a thread of its own: with a
    /// frozen service SCardCancel itself never returns, and the caller must not wait for it.
    static void request_stop(const std::shared_ptr<State>& state) {
        {
            const std::lock_guard lock(state->mutex);
            if (state->stopping) {
                return;
            }
            state->stopping = true;
            if (!state->started) {
                return;
            }
        }
        state->changed.notify_all();
        std::thread([state] {
            std::unique_lock lock(state->mutex);
            while (!state->finished) {
                lock.unlock();
                {
                    const std::lock_guard context_lock(state->context_mutex);
                    if (state->has_context) {
                        library().cancel(state->context);
                    }
                }
                lock.lock();
                state->changed.wait_for(lock, CANCEL_RETRY, [&] { return state->finished; });
            }
        }).detach();
    }
};

namespace {

/// The monitor's thread: every PC/SC call of the monitor is made here.
class Watcher {
  public:
    explicit Watcher(std::shared_ptr<Monitor::State> state) : state_(std::move(state)) {}

    void run() {
        std::chrono::milliseconds retry = FIRST_RETRY;
        while (!state_->stop_requested()) {
            if (context_) {
                retry = FIRST_RETRY;
                watch_once();
                continue;
            }
            switch (connect()) {
                case Reach::Connected:
                    break;
                case Reach::NoReaders:
                    readers_unplugged();
                    await_reader(retry);
                    retry = std::min(retry * 2, LONGEST_RETRY);
                    break;
                case Reach::NoService:
                    lose_service();
                    state_->sleep(retry);
                    retry = std::min(retry * 2, LONGEST_RETRY);
                    break;
            }
        }
        release();
        {
            const std::lock_guard lock(state_->mutex);
            state_->finished = true;
        }
        state_->changed.notify_all();
    }

  private:
    /// Establishes the context and, once it has one, reports what there is.
    Reach connect() {
        Result<Context> context = Context::establish();
        if (!context) {
            return reach_of(context.error());
        }
        {
            const std::lock_guard lock(state_->context_mutex);
            state_->context = raw(*context);
            state_->has_context = true;
        }
        context_ = std::move(*context);
        pnp_ = notification_supported();
        std::vector<MonitorEvent> events;
        if (service_ == ServiceState::Unavailable) {
            events.push_back({Kind::ServiceRestored, {}});
        }
        service_ = ServiceState::Running;
        rescan(std::move(events));
        return Reach::Connected;
    }

    void release() {
        if (!context_) {
            return;
        }
        const std::lock_guard lock(state_->context_mutex);
        context_.reset();
        state_->has_context = false;
    }

    /// The service answers, but has no reader: every reader it had is gone.
    void readers_unplugged() {
        std::vector<MonitorEvent> events;
        if (service_ == ServiceState::Unavailable) {
            events.push_back({Kind::ServiceRestored, {}});
        }
        const std::vector<MonitorEvent> gone = forget_readers();
        events.insert(events.end(), gone.begin(), gone.end());
        if (events.empty() && service_ == ServiceState::Running) {
            return;
        }
        service_ = ServiceState::Running;
        state_->publish(std::move(events), seen_, service_);
    }

    /// Waits up to `timeout` for a reader to be plugged in. Where the platform sets an event when
    /// its service starts for one, that ends the wait early, though never before FIRST_RETRY:
    /// should the event stay set, the monitor must not spin.
    void await_reader(std::chrono::milliseconds timeout) {
        if (!state_->sleep(FIRST_RETRY)) {
            return;
        }
        for (auto waited = FIRST_RETRY; waited < timeout && !state_->stop_requested();
             waited += START_SLICE) {
            switch (wait_service_started(START_SLICE)) {
                case ServiceStart::Started:
                    return;
                case ServiceStart::NotYet:
                    break;
                case ServiceStart::Unknowable:
                    state_->sleep(timeout - waited);
                    return;
            }
        }
    }

    /// The context died with the service. Windows stops its service when the last reader goes:
    /// a new context tells that apart from the service itself going away.
    void context_lost() {
        release();
        if (const Result<Context> probe = Context::establish();
            !probe && reach_of(probe.error()) == Reach::NoReaders) {
            readers_unplugged();
            return;
        }
        lose_service();
    }

    /// Reports the service gone, once, with every reader it had.
    void lose_service() {
        release();
        if (service_ == ServiceState::Unavailable) {
            return;
        }
        std::vector<MonitorEvent> events{{Kind::ServiceLost, {}}};
        const std::vector<MonitorEvent> gone = forget_readers();
        events.insert(events.end(), gone.begin(), gone.end());
        service_ = ServiceState::Unavailable;
        state_->publish(std::move(events), seen_, service_);
    }

    /// The events of every reader seen so far going away; they are then forgotten.
    std::vector<MonitorEvent> forget_readers() {
        std::vector<MonitorEvent> gone = differences(seen_, {});
        seen_.clear();
        return gone;
    }

    bool notification_supported() {
        ReaderState probe{};
        probe.szReader = PNP_READER;
        probe.dwCurrentState = SCARD_STATE_UNAWARE;
        const LONG code = library().get_status_change(raw(*context_), 0, &probe, 1);
        return (code == SCARD_S_SUCCESS || code == SCARD_E_TIMEOUT) &&
               (probe.dwEventState & SCARD_STATE_UNKNOWN) == 0;
    }

    /// Lists the readers and their states again, and reports the differences along with
    /// `events`. A context lost on the way is reported as the service gone.
    void rescan(std::vector<MonitorEvent> events) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::vector<std::string> names;
            LONG code = fetch_reader_names(raw(*context_), names);
            if (code == SCARD_E_NO_READERS_AVAILABLE) {
                code = SCARD_S_SUCCESS;
            }
            std::vector<ReaderState> states(names.size());
            for (std::size_t i = 0; i < names.size(); ++i) {
                states[i].szReader = names[i].c_str();
                states[i].dwCurrentState = SCARD_STATE_UNAWARE;
            }
            if (code == SCARD_S_SUCCESS && !states.empty()) {
                code = library().get_status_change(raw(*context_), 0, states.data(),
                                                   static_cast<DWORD>(states.size()));
            }
            if (code == SCARD_E_UNKNOWN_READER) {
                continue;  // a reader went away between the two calls
            }
            if (code != SCARD_S_SUCCESS) {
                if (!events.empty()) {
                    state_->publish(std::move(events), seen_, service_);
                }
                if (service_gone(code)) {
                    context_lost();
                } else {
                    state_->sleep(ERROR_PAUSE);
                }
                return;
            }
            std::vector<Seen> now;
            for (std::size_t i = 0; i < names.size(); ++i) {
                now.push_back(seen_from(names[i], states[i]));
            }
            std::vector<MonitorEvent> found = differences(seen_, now);
            events.insert(events.end(), found.begin(), found.end());
            seen_ = std::move(now);
            break;
        }
        state_->publish(std::move(events), seen_, service_);
    }

    /// Waits for a change of any reader or of the reader list, then looks again.
    void watch_once() {
        std::vector<ReaderState> states(seen_.size());
        for (std::size_t i = 0; i < seen_.size(); ++i) {
            states[i].szReader = seen_[i].status.name.c_str();
            states[i].dwCurrentState = seen_[i].state;
        }
        if (pnp_) {
            ReaderState pnp{};
            pnp.szReader = PNP_READER;
            // Windows compares the reader count it is given in the high half; pcsc-lite counts.
            pnp.dwCurrentState = static_cast<DWORD>(seen_.size()) << 16;
            states.push_back(pnp);
        }
        if (states.empty()) {
            if (state_->sleep(POLL_INTERVAL)) {
                rescan({});
            }
            return;
        }
        const DWORD timeout = pnp_ ? INFINITE : static_cast<DWORD>(POLL_INTERVAL.count());
        const LONG code = library().get_status_change(raw(*context_), timeout, states.data(),
                                                      static_cast<DWORD>(states.size()));
        if (code == SCARD_S_SUCCESS || code == SCARD_E_UNKNOWN_READER ||
            (code == SCARD_E_TIMEOUT && !pnp_)) {
            rescan({});
        } else if (code == SCARD_E_TIMEOUT || code == SCARD_E_CANCELLED) {
            // Nothing changed, or a stop was asked for: the loop looks at that.
        } else if (service_gone(code)) {
            context_lost();
        } else {
            if (state_->sleep(ERROR_PAUSE)) {
                rescan({});
            }
        }
    }

    std::shared_ptr<Monitor::State> state_;
    std::optional<Context> context_;
    bool pnp_ = false;
    ServiceState service_ = ServiceState::Unknown;
    std::vector<Seen> seen_;
};

}  // namespace

Monitor::Monitor() : state_(std::make_shared<State>()) {}

Monitor::~Monitor() {
    State::request_stop(state_);
    if (!worker_.joinable()) {
        return;
    }
    std::unique_lock lock(state_->mutex);
    const bool finished =
        state_->changed.wait_for(lock, STOP_GRACE, [this] { return state_->finished; });
    lock.unlock();
    if (finished) {
        worker_.join();
    } else {
        // The service hangs inside a call: the thread ends when it answers, or with the process.
        worker_.detach();
    }
}

std::vector<MonitorEvent> Monitor::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    if (!state_->started && !state_->stopping) {
        state_->started = true;
        worker_ = std::thread([state = state_] { Watcher(state).run(); });
    }
    state_->changed.wait_for(lock, timeout,
                             [this] { return !state_->pending.empty() || state_->stopping; });
    if (state_->stopping) {
        return {};
    }
    std::vector<MonitorEvent> events = std::move(state_->pending);
    state_->pending.clear();
    state_->published = state_->latest;
    state_->published_service = state_->latest_service;
    return events;
}

void Monitor::cancel() {
    State::request_stop(state_);
}

std::vector<ReaderStatus> Monitor::readers() const {
    const std::lock_guard lock(state_->mutex);
    return state_->published;
}

ServiceState Monitor::service() const {
    const std::lock_guard lock(state_->mutex);
    return state_->published_service;
}

}  // namespace pcsc
