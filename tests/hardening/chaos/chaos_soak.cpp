// hardening-chaos-soak: the whole counter at once inside one private PC/SC stack, while cards
// and the service misbehave at random. Runs as real child processes from the build folder:
//
//   mykad --watch --save-photos DIR
//   mykad-bridge (a config allowing one test origin), with an event-stream client and a client
//     posting reads of the name and NRIC
//   tavrin --auto-read --clear-on-remove under Xvfb and a session bus of its own, asked for its
//     NRIC field over AT-SPI five times a second (chaos_window.py)
//
// Meanwhile a driver, random from a printed seed, inserts and pulls good cards (each with an NRIC
// and a photo of its own) and hostile ones (garbage answers, a card that stops answering, one
// pulled in the middle of a read), restarts pcscd, freezes it for 1 to 5 s, and takes the readers
// away and back (pcscd takes its readers up only when it starts).
//
//   hardening-chaos-soak [--seed N] [--duration SECONDS]
//
// Passes (exit 0) when no program crashed or hung (the window answered every query within 1 s),
// every good card left in long enough for a full read while the service was up was read exactly
// once by the watch, announced once on the event stream and shown by the window, every photo in
// DIR is whole and its card's, the bridge's reads gave only the NRICs of cards that were in, and
// no program grew in descriptors, threads, memory or connections from the end of the warm-up to
// the end. Prints the seed, the counts and the figures either way.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/PrivateStack.h"
#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tests/hardening/ProcessProbes.h"
#include "tests/hardening/chaos/BridgeClients.h"
#include "tests/hardening/chaos/ChaosChild.h"
#include "tests/hardening/chaos/ChaosDriver.h"
#include "tests/hardening/chaos/ChaosJudge.h"

namespace chaos {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint16_t BRIDGE_PORT = 24880;
constexpr const char* ORIGIN = "http://127.0.0.1:8000";

struct Options {
    unsigned long long seed = std::random_device{}();
    int duration_s = 60;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if ((word == "--seed" || word == "--duration") && i + 1 < argc) {
            try {
                const unsigned long long value = std::stoull(argv[++i]);
                if (word == "--seed") {
                    options.seed = value;
                } else {
                    options.duration_s = static_cast<int>(value);
                }
                continue;
            } catch (const std::exception&) {
            }
        }
        std::cerr << "usage: hardening-chaos-soak [--seed N] [--duration SECONDS]\n";
        return std::nullopt;
    }
    return options;
}

/// The programs whose figures are watched, by name: process ids.
using Watched = std::map<std::string, pid_t>;

std::map<std::string, hardening::ProcessFigures> figures(const Watched& watched) {
    std::map<std::string, hardening::ProcessFigures> all;
    for (const auto& [name, pid] : watched) {
        all[name] = hardening::figures_of(pid);
    }
    return all;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

int soak(const Options& options, sim::TestStack& stack) {
    char pattern[] = "/tmp/chaos-soak-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    const fs::path photos = folder / "photos";
    fs::create_directories(photos);
    std::ofstream(folder / "bridge.json")
        << R"({"port": )" << BRIDGE_PORT << R"(, "origins": {")" << ORIGIN
        << R"(": {"fields": ["name", "nric"], "photo": false}}})";

    // The accessibility bus puts its socket there: none shared with another window's session.
    const fs::path runtime = folder / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ChaosChild watch("mykad-watch", {TAVRIN_BUILD_DIR "/mykad", "--watch", "--save-photos", photos},
                     folder);
    ChaosChild bridge("mykad-bridge",
                      {TAVRIN_BUILD_DIR "/mykad-bridge", "--config", folder / "bridge.json"},
                      folder);
    ChaosChild window(
        "tavrin",
        {"/usr/bin/dbus-run-session", "--", "/usr/bin/xvfb-run", "-a", "-s",
         "-screen 0 1280x1024x24", "/usr/bin/python3",
         TAVRIN_SOURCE_DIR "/tests/hardening/chaos/chaos_window.py", TAVRIN_BUILD_DIR "/tavrin"},
        folder, {"XDG_RUNTIME_DIR=" + runtime.string()});
    Findings findings;
    if (!wait_for(
            [&] { return window_report(window.out()).window_pid.has_value() || !window.running(); },
            60s)) {
        std::cout << "the window did not come up:\n" << window.out() << window.err();
        return 1;
    }
    const WindowReport started = window_report(window.out());
    if (!started.window_pid) {
        std::cout << "the window did not come up:\n" << window.out() << window.err();
        return 1;
    }
    const Watched watched{{"mykad --watch", watch.pid()},
                          {"mykad-bridge", bridge.pid()},
                          {"tavrin", *started.window_pid}};

    EventListener listener(BRIDGE_PORT, ORIGIN);
    if (!wait_for([&] { return listener.openings() > 0; }, 10s)) {
        std::cout << "the bridge's event stream did not open:\n" << bridge.err();
        return 1;
    }
    ReadPoster poster(BRIDGE_PORT, "", 700ms, 60s);

    std::cout << "seed " << options.seed << ", duration " << options.duration_s << " s\n"
              << std::flush;
    const auto start_figures = figures(watched);
    Driver driver(stack, options.seed);
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(options.duration_s);
    const auto warm_up_end = start + std::chrono::seconds(options.duration_s / 4);
    std::optional<std::map<std::string, hardening::ProcessFigures>> warm_figures;
    const auto quiet_figures = [&] {
        poster.pause();
        std::this_thread::sleep_for(1500ms);
        auto now = figures(watched);
        poster.resume();
        return now;
    };
    // The longest step (a card left in, a frozen service, each with what follows) starts only
    // while it still ends in time.
    while (Clock::now() + Driver::LONGEST_STEP < end) {
        try {
            driver.step();
        } catch (const std::exception& e) {
            findings.add(std::string("the driver could not go on: ") + e.what());
            break;
        }
        if (!warm_figures && Clock::now() >= warm_up_end) {
            warm_figures = quiet_figures();
        }
    }
    const auto end_figures = quiet_figures();
    const double ran_s = std::chrono::duration<double>(Clock::now() - start).count();

    // Crashes and hangs: every program still runs, and ends when asked to.
    for (ChaosChild* child : {&watch, &bridge}) {
        if (!child->running()) {
            findings.add(child->name() + " ended during the run: " + *child->ending() + "\n" +
                         child->err());
        }
    }
    const std::vector<StreamEvent> events = listener.events();
    const std::vector<ReadAnswer> answers = poster.answers();
    if (started.helper_pid) {
        kill(*started.helper_pid, SIGTERM);
    }
    wait_for([&] { return window_report(window.out()).ended.has_value(); }, 15s);
    const WindowReport shown = window_report(window.out());
    for (const std::string& fault : shown.faults) {
        findings.add("the window: " + fault);
    }
    if (shown.last != "") {
        findings.add("the window still shows NRIC '" + shown.last + "' with every card out");
    }
    if (shown.ended != "0" && shown.ended != "-15") {
        findings.add("the window ended " + shown.ended.value_or("(not at all)"));
    }
    window.stop(SIGTERM, 5s);
    const std::string watch_end = watch.stop(SIGINT, 10s);
    const std::string bridge_end = bridge.stop(SIGTERM, 10s);
    if (watch_end != "exit 0") {
        findings.add("mykad --watch ended " + watch_end + " on SIGINT");
    }
    if (bridge_end != "exit 0") {
        findings.add("mykad-bridge ended " + bridge_end + " on SIGTERM");
    }

    const WatchReport watch_report =
        judge_watch(watch.out(), watch.err(), driver.profiles(), findings);
    const int judged = judge_stays(driver.stays(), watch_report, events, shown, findings);
    const int photo_files = judge_photos(photos, driver.stays(), driver.profiles(), findings);
    const std::map<int, int> statuses = judge_reads(answers, driver.profiles(), findings);
    for (const int refusal : listener.refusals()) {
        findings.add("the bridge refused the event stream with " + std::to_string(refusal));
    }

    // Growth after the warm-up.
    const auto& warm = warm_figures ? *warm_figures : start_figures;
    for (const auto& [name, pid] : watched) {
        judge_growth(name, warm.at(name), end_figures.at(name), findings);
    }

    // The figures.
    std::cout << "ran " << ran_s << " s, seed " << options.seed << "\n";
    for (const auto& [kind, count] : driver.counts()) {
        std::cout << "  " << kind_name(kind) << ": " << count << "\n";
    }
    std::cout << "good cards left in for a read: " << judged
              << "; cards read by the watch: " << watch_report.reads.size()
              << "; its error lines: " << watch_report.errors << "; photos saved: " << photo_files
              << "\n";
    std::cout << "event stream: " << events.size() << " events, opened " << listener.openings()
              << " time(s)\n";
    std::cout << "reads posted to the bridge: " << answers.size() << " (";
    for (const auto& [status, count] : statuses) {
        std::cout << " " << status << ": " << count;
    }
    std::cout << " )\n";
    std::cout << "window: " << shown.shown.size() << " NRIC texts shown, AT-SPI polls "
              << shown.polls << "\n";
    std::cout << "program            descriptors     sockets        threads        VmRSS KiB\n";
    std::cout
        << "                   start/warm/end  start/warm/end start/warm/end start/warm/end\n";
    for (const auto& [name, pid] : watched) {
        const auto& a = start_figures.at(name);
        const auto& b = warm.at(name);
        const auto& c = end_figures.at(name);
        std::printf("%-18s %4d/%4d/%4d  %3d/%3d/%3d    %3d/%3d/%3d    %6ld/%6ld/%6ld\n",
                    name.c_str(), a.descriptors, b.descriptors, c.descriptors, a.sockets, b.sockets,
                    c.sockets, a.threads, b.threads, c.threads, a.rss_kib, b.rss_kib, c.rss_kib);
    }
    std::fflush(stdout);
    findings.print();
    if (findings.empty()) {
        std::cout << "chaos soak passed\n";
        fs::remove_all(folder);
        return 0;
    }
    std::cout << "chaos soak FAILED; the programs' output is kept in " << folder << "\n";
    return 1;
}

}  // namespace
}  // namespace chaos

int main(int argc, char** argv) {
    const auto options = chaos::parse_options(argc, argv);
    if (!options) {
        return 2;
    }
    // The namespaces need a process with one thread still: before anything else starts.
    if (auto error = sim::enter_private_namespaces()) {
        std::cout << "private PC/SC stack unavailable: " << *error << std::endl;
        return 0;
    }
    std::unique_ptr<sim::TestStack> stack;
    try {
        stack = std::make_unique<sim::TestStack>();
    } catch (const std::exception& e) {
        std::cout << "private PC/SC stack unavailable: " << e.what() << std::endl;
        return 0;
    }
    try {
        return chaos::soak(*options, *stack);
    } catch (const std::exception& e) {
        std::cout << "chaos soak FAILED: " << e.what() << std::endl;
        return 1;
    }
}
