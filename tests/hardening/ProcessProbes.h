#pragma once
// What a long-running process can see of itself, for soaks and leak checks.
//
//   open_descriptors()     how many file descriptors the process holds now
//   resident_kib()         its resident set size (VmRSS), in KiB
//   run_bounded(fn, t)     fn's result, or nothing when it has not returned within t

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace hardening {

/// The number of entries in /proc/self/fd, not counting the one used to list them.
int open_descriptors();

/// VmRSS from /proc/self/status, in KiB; 0 when it cannot be read.
long resident_kib();

/// Runs `action` on a thread of its own and waits at most `limit` for it. A call that does not
/// return in time is left running (the caller fails anyway), so a hang shows as a failure
/// instead of stalling the whole program.
template <typename T>
std::optional<T> run_bounded(std::function<T()> action, std::chrono::milliseconds limit) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(action));
    std::future<T> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(limit) != std::future_status::ready) {
        return std::nullopt;
    }
    return result.get();
}

}  // namespace hardening
