#pragma once
// Waiting in a test for what another thread or process does a moment later: asking at once
// would race it, and waiting without a bound would hang the test when it never comes.

#include <chrono>
#include <thread>

namespace testing_support {

/// Whether `holds()` is true now or becomes true within `within`, asked every `every`.
template <typename Predicate>
bool eventually(Predicate holds, std::chrono::milliseconds within,
                std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
    return true;
}

}  // namespace testing_support
