#pragma once
// A private PC/SC stack: our own pcscd with vpcd readers, in namespaces of our own, so tests,
// the demo and benchmarks never see (or disturb) the machine's real readers and service.
//
//   enter_private_namespaces()   new mount + network namespaces (inside a user namespace of
//                                its own when not root), loopback up, tmpfs /run/pcscd
//   PrivateStack(readers)        writes a reader config, starts `pcscd -f -c DIR`, waits for it
//   stop_pcscd / start_pcscd     stops or starts the service, e.g. in the middle of a read
//
// Clients of pcscd find it through /run/pcscd/pcscd.comm; the private tmpfs there, and the
// private loopback the vpcd driver listens on, keep two stacks from meeting.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "sim/Readers.h"

namespace sim {

/// Moves this process into new mount and network namespaces with loopback up and a private
/// tmpfs on /run/pcscd. A process that is not root first enters a user namespace of its own,
/// where the system allows one. Call while the process still has one thread. The reason on
/// failure (for a user, why the system refuses the user namespace).
std::optional<std::string> enter_private_namespaces();

/// A pcscd of our own, with its reader config and log in a temporary folder in /run/pcscd.
/// Killed, and the folder removed, when destroyed. Meant for a process that has entered private
/// namespaces: then the folder lives in the private tmpfs and pcscd dies with the thread that
/// started it, so nothing outlives even a killed process.
class PrivateStack {
  public:
    /// Starts pcscd with `readers`; throws std::runtime_error (with pcscd's log) when it
    /// does not come up.
    explicit PrivateStack(Readers readers = Readers::Two);
    ~PrivateStack();
    PrivateStack(const PrivateStack&) = delete;
    PrivateStack& operator=(const PrivateStack&) = delete;

    /// Stops pcscd and waits until it has exited. Does nothing when it is not running.
    void stop_pcscd();
    /// Starts pcscd with `readers` (after stopping a running one) and waits until the readers
    /// are listed, or the service answers for none. Throws std::runtime_error with pcscd's log.
    void start_pcscd(Readers readers = Readers::Two);
    /// stop_pcscd then start_pcscd.
    void restart(Readers readers = Readers::Two);
    /// Freezes pcscd (SIGSTOP): it keeps its socket and answers nothing, as a hung service does.
    void freeze_pcscd();
    /// Lets a frozen pcscd go on (SIGCONT). Does nothing when it is not frozen.
    void thaw_pcscd();

    /// Whether pcscd is running.
    bool running() const;
    /// The readers the running (or last started) pcscd offers.
    Readers readers() const;
    /// The folder in /run/pcscd: reader config in conf/, pcscd's output in pcscd.log.
    const std::filesystem::path& dir() const;
    /// pcscd's output so far.
    std::string log() const;

  private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    bool frozen_ = false;
    Readers readers_ = Readers::None;
};

}  // namespace sim
