// bench-monitor: how much later pcsc::Monitor reports a card insertion or removal than pcscd
// itself makes it known.
//
//   bench-monitor [--rounds N]
//
// Run it inside a private PC/SC stack (its second reader must be free):
//
//   build/pcsc-stack -- build/bench-monitor
//
// pcscd learns of a card by polling the reader driver; that delay is the service's, not ours.
// So the floor is a bare pcsc-lite client blocked in SCardGetStatusChange on the reader, the
// earliest any program can hear of the change; the figure is the monitor's event time minus the
// floor's, per change. The virtual card in the second reader is put in and taken out N times
// each. Prints the medians and the 90th percentiles: figures, not verdicts.

#include <winscard.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pcsc/Monitor.h"
#include "pcsc/LibraryStartup.h"
#include "sim/PrivateStack.h"
#include "sim/Profile.h"
#include "sim/VirtualCard.h"

namespace {

using Clock = std::chrono::steady_clock;

/// Times at which each observer heard of the changes, in order.
struct Heard {
    std::mutex mutex;
    std::vector<Clock::time_point> times;

    void add(Clock::time_point when) {
        const std::lock_guard lock(mutex);
        times.push_back(when);
    }
    std::size_t count() {
        const std::lock_guard lock(mutex);
        return times.size();
    }
};

double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}

/// The floor: a bare client blocked on the reader's state, stamping each change of presence.
void watch_bare(const char* reader, Heard& heard, std::atomic<bool>& stop, SCARDCONTEXT context) {
    SCARD_READERSTATE state{};
    state.szReader = reader;
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    SCardGetStatusChange(context, 0, &state, 1);
    bool present = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
    state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    while (!stop) {
        const LONG rv = SCardGetStatusChange(context, INFINITE, &state, 1);
        const Clock::time_point now = Clock::now();
        if (rv != SCARD_S_SUCCESS) {
            continue;
        }
        const bool is = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
        if (is != present) {
            heard.add(now);
            present = is;
        }
        state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 20;
    if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) {
        rounds = std::max(1, std::atoi(argv[2]));
    }
    pcsc::startup_check();
    sim::VirtualCard card(sim::VPCD_PORT + 1, sim::READER_1);
    const sim::Profile profile = sim::demo_profile();

    pcsc::Monitor monitor;
    monitor.wait(std::chrono::seconds(2));  // the first report of what is there

    Heard bare;
    Heard monitored;
    std::atomic<bool> stop{false};
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        std::fprintf(stderr, "bench-monitor: no PC/SC service\n");
        return 1;
    }
    std::thread bare_thread(watch_bare, sim::READER_1, std::ref(bare), std::ref(stop), context);
    std::thread monitor_thread([&] {
        while (!stop) {
            for (const pcsc::MonitorEvent& event : monitor.wait(std::chrono::seconds(1))) {
                const Clock::time_point now = Clock::now();
                if (event.reader == sim::READER_1 &&
                    (event.kind == pcsc::MonitorEvent::Kind::CardInserted ||
                     event.kind == pcsc::MonitorEvent::Kind::CardRemoved)) {
                    monitored.add(now);
                }
            }
        }
    });

    const std::size_t changes = 2 * static_cast<std::size_t>(rounds);
    for (int round = 0; round < rounds; ++round) {
        card.insert(profile);
        card.pull();
    }
    // Both observers have heard of every change, or have had ample time to.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while ((bare.count() < changes || monitored.count() < changes) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    SCardCancel(context);
    monitor.cancel();
    bare_thread.join();
    monitor_thread.join();
    SCardReleaseContext(context);

    if (bare.times.size() != changes || monitored.times.size() != changes) {
        std::printf("changes made %zu, heard by the bare client %zu, by the monitor %zu\n", changes,
                    bare.times.size(), monitored.times.size());
        return 1;
    }
    std::vector<double> beyond;
    for (std::size_t i = 0; i < changes; ++i) {
        beyond.push_back(
            std::chrono::duration<double, std::milli>(monitored.times[i] - bare.times[i]).count());
    }
    std::printf("monitor event latency beyond pcscd's own notice, over %zu card changes:\n",
                changes);
    std::printf("  median %.2f ms, 90th percentile %.2f ms, worst %.2f ms\n",
                percentile(beyond, 0.5), percentile(beyond, 0.9), percentile(beyond, 1.0));
    return 0;
}
