#pragma once
// SIGINT and SIGTERM as requests to stop, for the tool's waiting and watching runs.
//
//   StopSignals stop(on_stop)   from now on a SIGINT or SIGTERM runs on_stop on a thread of its
//                               own (never inside a signal handler) instead of ending the process
//   stop.received()             the first such signal, if any
//   exit_status_for(signal)     128 + its number: 130 for SIGINT, 143 for SIGTERM
//
// Make it while the process has a single thread: the signals are blocked in the thread that
// makes it, and only the threads started afterwards inherit that.

#include <functional>
#include <memory>
#include <optional>

namespace mykad {

/// Catches SIGINT and SIGTERM while it lives; the destructor gives them back their default.
class StopSignals {
  public:
    /// `on_stop` runs once per signal, on the catching thread; it must not block for long.
    explicit StopSignals(std::function<void()> on_stop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    /// The first signal caught, or none.
    std::optional<int> received() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// The exit status of a run that a signal ended: 128 + the signal's number.
int exit_status_for(int signal);

}  // namespace mykad
