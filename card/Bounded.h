#pragma once
// A call into a PC/SC service that may hang (a stopped pcscd answers nothing, and pcsc-lite's
// calls take no timeout), given a bound the caller can rely on.
//
//   run_bounded(work, bound)   work()'s result, or none when `bound` passed first

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace mykad {

/// Runs `work` on a thread of its own and waits at most `bound` for its result. When the bound
/// passes first, the thread is left to finish by itself and its result is dropped then; `work`
/// must therefore own everything it uses.
template <typename Work>
auto run_bounded(Work work, std::chrono::milliseconds bound) -> std::optional<decltype(work())> {
    using Result = decltype(work());
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)]() mutable {
        Result result = work();
        const std::lock_guard lock(shared->mutex);
        shared->result = std::move(result);
        shared->done.notify_one();
    }).detach();
    std::unique_lock lock(shared->mutex);
    if (!shared->done.wait_for(lock, bound, [&] { return shared->result.has_value(); })) {
        return std::nullopt;
    }
    return std::move(shared->result);
}

}  // namespace mykad
