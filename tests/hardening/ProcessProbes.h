#pragma once
// What a long-running process can see of itself, for soaks and leak checks.
//
//   open_descriptors()     how many file descriptors the process holds now
//   resident_kib()         its resident set size (VmRSS), in KiB
//   RESIDENT_SIZE_TELLS    whether that size says anything about the program's own memory
//   run_bounded(fn, t)     fn's result, or nothing when it has not returned within t
//   figures_of(pid)        the same figures of another process, with its threads and sockets

#include <sys/types.h>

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

/// What another process holds at one moment; all zero when it is gone.
struct ProcessFigures {
    int descriptors = 0;
    int sockets = 0;  // the descriptors that are sockets: its connections and listeners
    int threads = 0;
    long rss_kib = 0;
};

/// The figures of process `pid`, read from /proc.
ProcessFigures figures_of(pid_t pid);

/// False in a sanitizer build, where the resident size mostly shows the sanitizer's shadow memory
/// and its quarantine of freed blocks, which grow with every thread and allocation.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool RESIDENT_SIZE_TELLS = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
inline constexpr bool RESIDENT_SIZE_TELLS = false;
#else
inline constexpr bool RESIDENT_SIZE_TELLS = true;
#endif
#else
inline constexpr bool RESIDENT_SIZE_TELLS = true;
#endif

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
