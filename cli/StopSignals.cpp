#include "cli/StopSignals.h"

#include <atomic>
#include <csignal>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace mykad {

#if defined(_WIN32)

// Windows runs console control handlers on a thread of their own, so the handler may call
// on_stop directly. The handler takes no argument, hence the one pointer to the live instance.
struct StopSignals::Impl {
    std::function<void()> on_stop;
    std::atomic<int> received{0};

    static inline std::atomic<Impl*> live{nullptr};

    static BOOL WINAPI handle(DWORD type) {
        Impl* impl = live.load();
        if (impl == nullptr) {
            return FALSE;
        }
        int expected = 0;
        impl->received.compare_exchange_strong(expected, type == CTRL_C_EVENT ? SIGINT : SIGTERM);
        impl->on_stop();
        return TRUE;
    }
};

StopSignals::StopSignals(std::function<void()> on_stop) : impl_(std::make_unique<Impl>()) {
    impl_->on_stop = std::move(on_stop);
    Impl::live.store(impl_.get());
    SetConsoleCtrlHandler(&Impl::handle, TRUE);
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(&Impl::handle, FALSE);
    Impl::live.store(nullptr);
}

#else

// The signals stay blocked in every thread; one thread takes them with sigwait, where any work is
// safe, unlike in a handler.
struct StopSignals::Impl {
    sigset_t signals{};
    sigset_t previous{};
    std::function<void()> on_stop;
    std::atomic<int> received{0};
    std::atomic<bool> closing{false};
    std::thread catcher;

    void catch_signals() {
        for (;;) {
            int signal = 0;
            if (sigwait(&signals, &signal) != 0) {
                continue;
            }
            if (closing.load()) {
                return;
            }
            int expected = 0;
            received.compare_exchange_strong(expected, signal);
            on_stop();
        }
    }
};

StopSignals::StopSignals(std::function<void()> on_stop) : impl_(std::make_unique<Impl>()) {
    impl_->on_stop = std::move(on_stop);
    sigemptyset(&impl_->signals);
    sigaddset(&impl_->signals, SIGINT);
    sigaddset(&impl_->signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &impl_->signals, &impl_->previous);
    impl_->catcher = std::thread([impl = impl_.get()] { impl->catch_signals(); });
}

StopSignals::~StopSignals() {
    // The catching thread takes this SIGTERM as its cue to end, not as a request to stop.
    impl_->closing.store(true);
    pthread_kill(impl_->catcher.native_handle(), SIGTERM);
    impl_->catcher.join();
    pthread_sigmask(SIG_SETMASK, &impl_->previous, nullptr);
}

#endif

std::optional<int> StopSignals::received() const {
    const int signal = impl_->received.load();
    return signal == 0 ? std::nullopt : std::optional<int>(signal);
}

int exit_status_for(int signal) {
    return 128 + signal;
}

}  // namespace mykad
