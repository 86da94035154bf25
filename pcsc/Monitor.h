#pragma once
// Watches the PC/SC service for readers coming and going and cards going in and out.
//
//   Monitor monitor;                   makes no PC/SC call yet
//   monitor.wait(timeout)              the events since the last wait (blocks until there are
//                                      some, the timeout passes, or cancel())
//   monitor.cancel()                   from any thread: ends the wait within milliseconds, and
//                                      the monitor with it
//   monitor.readers(), .service()      the state as of the last wait
//
// The PC/SC calls run on a thread of the monitor's own, with a context of its own: a service that
// hangs (a stopped pcscd answers nothing) holds up that thread only, never a caller of wait()
// beyond its timeout, and never cancel() or the destructor. No platform header comes in here.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pcsc/Bytes.h"

namespace pcsc {

enum class ServiceState { Unknown, Running, Unavailable };

struct ReaderStatus {
    std::string name;
    bool card_present = false;
    bool exclusive = false;  // another program holds the card in exclusive mode
    Bytes atr;

    bool operator==(const ReaderStatus&) const = default;
};

struct MonitorEvent {
    enum class Kind {
        ReaderAdded,
        ReaderRemoved,
        CardInserted,
        CardRemoved,
        ServiceLost,
        ServiceRestored
    };
    Kind kind;
    std::string reader;  // empty for the two service events

    bool operator==(const MonitorEvent&) const = default;
};

class Monitor {
  public:
    Monitor();
    /// Stops the monitor's thread; waits a moment for it, and leaves it to end by itself when
    /// the service hangs.
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    /// Blocks until there are events, `timeout` passes, or cancel() is called; returns the events
    /// (possibly none), oldest first. The first call reports every reader as ReaderAdded and every
    /// present card as CardInserted, in list order. A card taken out of a reader that goes away
    /// is reported as CardRemoved before the ReaderRemoved. When the service goes away it reports
    /// ServiceLost once, and every reader as gone; it retries with a back-off (never a busy loop),
    /// and on return reports ServiceRestored and the readers again. Windows stops its service
    /// when the last reader is unplugged: that is reported as the readers gone, the service
    /// still running, and the service's start for the next reader ends the monitor's wait for
    /// it. After cancel() it returns at once with nothing. Never throws.
    std::vector<MonitorEvent> wait(std::chrono::milliseconds timeout);

    /// Any thread, never blocks: ends a wait() within milliseconds and stops the monitor.
    void cancel();

    /// Any thread: the readers as of the last wait(), in list order.
    std::vector<ReaderStatus> readers() const;

    /// Any thread: whether the service answered, as of the last wait().
    ServiceState service() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
    std::thread worker_;  // started by the first wait()
};

}  // namespace pcsc
