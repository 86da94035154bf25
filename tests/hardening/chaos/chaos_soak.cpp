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

namespace chaos {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint16_t BRIDGE_PORT = 24880;
constexpr const char* ORIGIN = "http://127.0.0.1:8000";

/// Growth allowed from the end of the warm-up to the end of the run.
struct Allowance {
    int descriptors = 3;
    int sockets = 2;
    int threads = 2;
    long rss_kib = 6144;
    int rss_percent = 10;
};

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

std::string digits_of(const std::string& text) {
    std::string digits;
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits),
                 [](char c) { return c >= '0' && c <= '9'; });
    return digits;
}

std::string whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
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

/// The soak's findings: each a line saying what did not hold.
class Findings {
  public:
    void add(const std::string& finding) { findings_.push_back(finding); }
    bool empty() const { return findings_.empty(); }
    void print() const {
        for (const std::string& finding : findings_) {
            std::cout << "FAULT: " << finding << "\n";
        }
    }

  private:
    std::vector<std::string> findings_;
};

/// The window helper's lines: what the window showed and how it answered.
struct WindowReport {
    std::set<std::string> shown;  // NRIC texts, digits only
    std::string last;             // the NRIC field's text at the end
    std::vector<std::string> faults;
    std::string polls;
    std::optional<pid_t> window_pid;
    std::optional<pid_t> helper_pid;
    std::optional<std::string> ended;
};

WindowReport window_report(const std::string& out) {
    WindowReport report;
    for (const std::string& line : lines_of(out)) {
        if (line.starts_with("nric ")) {
            report.last = line.substr(5);
            report.shown.insert(digits_of(report.last));
        } else if (line.starts_with("slow ") || line.starts_with("failed ")) {
            report.faults.push_back(line);
        } else if (line.starts_with("polls ")) {
            report.polls = line.substr(6);
        } else if (line.starts_with("started ")) {
            std::istringstream numbers(line.substr(8));
            pid_t window = 0;
            pid_t helper = 0;
            if (numbers >> window >> helper) {
                report.window_pid = window;
                report.helper_pid = helper;
            }
        } else if (line.starts_with("ended ")) {
            report.ended = line.substr(6);
        }
    }
    return report;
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

void check_growth(Findings& findings, const std::string& name,
                  const hardening::ProcessFigures& warm, const hardening::ProcessFigures& end) {
    const Allowance allow;
    if (end.descriptors > warm.descriptors + allow.descriptors) {
        findings.add(name + ": descriptors grew from " + std::to_string(warm.descriptors) + " to " +
                     std::to_string(end.descriptors));
    }
    if (end.sockets > warm.sockets + allow.sockets) {
        findings.add(name + ": sockets (connections) grew from " + std::to_string(warm.sockets) +
                     " to " + std::to_string(end.sockets));
    }
    if (end.threads > warm.threads + allow.threads) {
        findings.add(name + ": threads grew from " + std::to_string(warm.threads) + " to " +
                     std::to_string(end.threads));
    }
    const long rss_allowed = std::max(allow.rss_kib, warm.rss_kib * allow.rss_percent / 100);
    if (hardening::RESIDENT_SIZE_TELLS && end.rss_kib > warm.rss_kib + rss_allowed) {
        findings.add(name + ": VmRSS grew from " + std::to_string(warm.rss_kib) + " KiB to " +
                     std::to_string(end.rss_kib) + " KiB");
    }
}

int soak(const Options& options, sim::TestStack& stack) {
    char pattern[] = "/tmp/chaos-soak-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    const fs::path photos = folder / "photos";
    fs::create_directories(photos);
    std::ofstream(folder / "bridge.json")
        << R"({"port": )" << BRIDGE_PORT << R"(, "origins": {")" << ORIGIN
        << R"(": {"fields": ["name", "nric"], "photo": false}}})";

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
        folder);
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

    // What the watch printed: each record's NRIC, with the rest of its card's record.
    std::map<std::string, int> watch_reads;
    for (const std::string& line : lines_of(watch.out())) {
        const auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_object() && record.contains("nric") && record["nric"].is_string()) {
            const std::string nric = record["nric"];
            ++watch_reads[nric];
            const auto profile = driver.profiles().find(nric);
            if (profile == driver.profiles().end()) {
                findings.add("mykad --watch read NRIC " + nric + ", of no card inserted");
            } else if (record.value("name", "") != profile->second.name ||
                       record.value("address1", "") != profile->second.address1) {
                findings.add("mykad --watch mixed another card into the record of " + nric + ": " +
                             line);
            }
        } else {
            findings.add("mykad --watch printed a line that is no record: " + line);
        }
    }
    int watch_errors = 0;
    for (const std::string& line : lines_of(watch.err())) {
        watch_errors += line.starts_with("Error: ") ? 1 : 0;
    }

    // Every good card left in: read once, announced once, shown.
    int judged = 0;
    for (const Stay& stay : driver.stays()) {
        const int reads = watch_reads.contains(stay.nric) ? watch_reads[stay.nric] : 0;
        // A restarted service shows a card still in as a card put back: read again, rightly.
        if (reads > 1 && stay.kind != Kind::ServiceMidRead) {
            findings.add("the watch read card " + stay.nric + " (" + kind_name(stay.kind) + ") " +
                         std::to_string(reads) + " times");
        }
        if (stay.kind != Kind::Good) {
            continue;
        }
        ++judged;
        if (reads == 0) {
            findings.add("the watch never read card " + stay.nric);
        }
        const auto announced =
            std::count_if(events.begin(), events.end(), [&](const StreamEvent& e) {
                return e.name == "card-inserted" &&
                       e.reader == (stay.slot == 0 ? sim::READER_0 : sim::READER_1) &&
                       e.at >= stay.in && e.at <= stay.out;
            });
        if (announced != 1) {
            findings.add("card " + stay.nric + " was announced " + std::to_string(announced) +
                         " times on the event stream");
        }
        // The window reads the reader chosen in it: the first.
        if (stay.slot == 0 && !shown.shown.contains(stay.nric)) {
            findings.add("the window never showed card " + stay.nric);
        }
    }

    // Every photo whole and its card's.
    int photo_files = 0;
    for (const auto& entry : fs::directory_iterator(photos)) {
        ++photo_files;
        const std::string name = entry.path().filename();
        const std::string nric = entry.path().stem();
        const auto profile = driver.profiles().find(nric);
        if (entry.path().extension() != ".jpg" || profile == driver.profiles().end()) {
            findings.add("a photo of no card inserted: " + name);
            continue;
        }
        const std::string bytes = whole_file(entry.path());
        if (bytes != std::string(profile->second.photo.begin(), profile->second.photo.end())) {
            findings.add("photo " + name + " (" + std::to_string(bytes.size()) +
                         " bytes) is not its card's (" +
                         std::to_string(profile->second.photo.size()) + " bytes)");
        }
    }
    for (const Stay& stay : driver.stays()) {
        if (stay.kind == Kind::Good && !fs::exists(photos / (stay.nric + ".jpg"))) {
            findings.add("no photo saved for card " + stay.nric);
        }
    }

    // The bridge's reads: an answer to each, and only NRICs of cards there were.
    std::map<int, int> statuses;
    for (const ReadAnswer& answer : answers) {
        ++statuses[answer.status];
        if (answer.status == 0) {
            findings.add("a read posted to the bridge got no answer: " + answer.error);
        } else if (answer.status == 200 && !driver.profiles().contains(answer.nric)) {
            findings.add("the bridge answered a read with NRIC '" + answer.nric +
                         "', of no card inserted");
        } else if (answer.status == 200 && driver.profiles().at(answer.nric).name != answer.name) {
            findings.add("the bridge answered a read of " + answer.nric + " with the name '" +
                         answer.name + "'");
        }
    }
    for (const int refusal : listener.refusals()) {
        findings.add("the bridge refused the event stream with " + std::to_string(refusal));
    }

    // Growth after the warm-up.
    const auto& warm = warm_figures ? *warm_figures : start_figures;
    for (const auto& [name, pid] : watched) {
        check_growth(findings, name, warm.at(name), end_figures.at(name));
    }

    // The figures.
    std::cout << "ran " << ran_s << " s, seed " << options.seed << "\n";
    for (const auto& [kind, count] : driver.counts()) {
        std::cout << "  " << kind_name(kind) << ": " << count << "\n";
    }
    std::cout << "good cards left in for a read: " << judged
              << "; cards read by the watch: " << watch_reads.size()
              << "; its error lines: " << watch_errors << "; photos saved: " << photo_files << "\n";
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
