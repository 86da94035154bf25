// bench-window-counter: what a clerk at a counter waits for, on a card at a real card's pace, and
// what an idle window costs. Figures, no pass or fail. Run it inside a private PC/SC stack with
// no card of its own (it brings one), on Xvfb:
//
//   build/pcsc-stack -- xvfb-run -a build/bench-window-counter [--runs N]
//
// The card in the first reader answers at ISO 7816's default speed (Fi/Di 372/1 at 3.57 MHz).
//   click      from the click on Read MyKad until the NRIC field holds the card's NRIC, and until
//              the read is done ("Read OK")
//   insertion  with --auto-read: from the card's insertion, and from the moment pcscd reports it,
//              until the NRIC field holds the NRIC, and until every text field holds what a
//              whole read shows (the photo may still be coming in: --auto-read reads it last)
//   idle       the window's processor time over 10 s with nothing to do (the monitor watching)
//
// The NRIC counts as shown once the field holds it: the GUI thread paints it in the same turn
// of the event loop. Between runs the card is pulled (the window has --clear-on-remove, so the
// field empties) and put back.

#include <sys/resource.h>

#include <QApplication>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "card/Fields.h"
#include "pcsc/LibraryStartup.h"
#include "sim/PrivateStack.h"
#include "sim/Profile.h"
#include "sim/VirtualCard.h"
#include "window/Tavrin.h"
#include "window/WindowStartup.h"
#include "window/tools/Driver.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double worst(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

/// Processor time (user and system) this process has used so far, in milliseconds.
double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

/// Runs `step` on the GUI thread and waits for it.
void on_gui(const std::function<void()>& step) {
    QMetaObject::invokeMethod(qApp, step, Qt::BlockingQueuedConnection);
}

/// What the GUI thread saw: the first moment the NRIC field held the card's NRIC since reset(),
/// and the first moment every text field held what it held after a whole read (see remember()).
class NricWatch {
  public:
    explicit NricWatch(QString nric) : nric_(std::move(nric)) {}

    /// From the GUI thread: the fields as they stand now, after a whole read, as the goal.
    void remember() {
        QWidget* window = tavrin::driver::main_window();
        const std::lock_guard lock(mutex_);
        whole_.clear();
        for (const mykad::FieldSpec& field : mykad::FIELD_TABLE) {
            const QString key = QString::fromLatin1(field.key);
            whole_.emplace_back(key, tavrin::driver::field_text(window, key));
        }
    }

    /// From the GUI thread, every millisecond until stop().
    void start() {
        tavrin::driver::every(1, [this] {
            if (stopped_) {
                return true;
            }
            QWidget* window = tavrin::driver::main_window();
            if (window == nullptr) {
                return false;
            }
            const std::lock_guard lock(mutex_);
            if (!seen_ && tavrin::driver::field_text(window, "nric") == nric_) {
                seen_ = Clock::now();
            }
            if (!all_text_ && !whole_.empty() &&
                std::all_of(whole_.begin(), whole_.end(), [window](const auto& field) {
                    return tavrin::driver::field_text(window, field.first) == field.second;
                })) {
                all_text_ = Clock::now();
            }
            return false;
        });
    }
    void stop() { stopped_ = true; }
    void reset() {
        const std::lock_guard lock(mutex_);
        seen_.reset();
        all_text_.reset();
    }
    std::optional<Clock::time_point> seen() const {
        const std::lock_guard lock(mutex_);
        return seen_;
    }
    std::optional<Clock::time_point> all_text() const {
        const std::lock_guard lock(mutex_);
        return all_text_;
    }

  private:
    QString nric_;
    std::atomic<bool> stopped_{false};
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> seen_;
    std::vector<std::pair<QString, QString>> whole_;
    std::optional<Clock::time_point> all_text_;
};

/// The window's state as the controller thread sees it.
struct Seen {
    QString status;
    QString nric;
};

Seen look() {
    Seen seen;
    on_gui([&] {
        if (QWidget* window = tavrin::driver::main_window()) {
            seen = {tavrin::driver::status_text(window),
                    tavrin::driver::field_text(window, "nric")};
        }
    });
    return seen;
}

/// Polls the window until `done` holds; false after `timeout`.
bool wait_for(const std::function<bool(const Seen&)>& done, std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (done(look())) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

bool read_ok(const Seen& seen) {
    return seen.status.startsWith(QStringLiteral("Read OK"));
}

struct Figures {
    std::vector<double> click_to_nric, click_to_done;
    std::vector<double> insert_to_nric, detected_to_nric, detected_to_text;
    double idle_cpu_ms = -1;
    std::string failure;
};

/// Pulls the card and puts it back, waiting for the window to have emptied the field between.
bool reinsert(sim::VirtualCard& card, const sim::Profile& profile) {
    card.pull();
    if (!wait_for([](const Seen& seen) { return seen.nric.isEmpty(); }, 5s)) {
        return false;
    }
    card.insert(profile);
    return true;
}

/// The controller of the click runs, on a thread of its own while the window runs.
void click_runs(sim::VirtualCard& card, const sim::Profile& profile, NricWatch& watch, int runs,
                Figures& figures) {
    if (!wait_for([](const Seen& seen) { return seen.status.contains("reader(s) found"); }, 10s)) {
        figures.failure = "the window did not list the readers";
        return;
    }
    for (int run = 0; run < runs && figures.failure.empty(); ++run) {
        if (run > 0 && !reinsert(card, profile)) {
            figures.failure = "the window kept the NRIC after the card was pulled";
            return;
        }
        std::this_thread::sleep_for(300ms);  // the window settles on the inserted card
        watch.reset();
        Clock::time_point clicked;
        on_gui([&] {
            clicked = Clock::now();
            tavrin::driver::click(tavrin::driver::main_window(), QStringLiteral("Read MyKad"));
        });
        if (!wait_for(read_ok, 30s) || !watch.seen()) {
            figures.failure =
                "a read through the button did not end in Read OK: " + look().status.toStdString();
            return;
        }
        figures.click_to_done.push_back(ms_between(clicked, Clock::now()));
        figures.click_to_nric.push_back(ms_between(clicked, *watch.seen()));
    }
}

/// The controller of the insertion runs and the idle figure (the window has --auto-read).
void insertion_runs(sim::VirtualCard& card, const sim::Profile& profile, NricWatch& watch, int runs,
                    Figures& figures) {
    // The card is in at start: the window reads it once by itself.
    if (!wait_for(read_ok, 30s)) {
        figures.failure = "--auto-read did not read the card present at start";
        return;
    }
    on_gui([&watch] { watch.remember(); });
    for (int run = 0; run < runs; ++run) {
        card.pull();
        if (!wait_for([](const Seen& seen) { return seen.nric.isEmpty(); }, 5s)) {
            figures.failure = "the window kept the NRIC after the card was pulled";
            return;
        }
        std::this_thread::sleep_for(300ms);
        watch.reset();
        const Clock::time_point inserted = Clock::now();
        card.insert(profile);  // returns once pcscd reports the card
        const Clock::time_point detected = Clock::now();
        if (!wait_for(read_ok, 30s) || !watch.seen() || !watch.all_text()) {
            figures.failure = "an inserted card was not read: " + look().status.toStdString();
            return;
        }
        figures.detected_to_text.push_back(ms_between(detected, *watch.all_text()));
        figures.insert_to_nric.push_back(ms_between(inserted, *watch.seen()));
        figures.detected_to_nric.push_back(ms_between(detected, *watch.seen()));
    }
    watch.stop();
    std::this_thread::sleep_for(1s);
    const double before = cpu_ms();
    std::this_thread::sleep_for(10s);
    figures.idle_cpu_ms = cpu_ms() - before;
}

using Controller = void (*)(sim::VirtualCard&, const sim::Profile&, NricWatch&, int, Figures&);

/// Runs the window program with `options` while `controller` drives it from another thread.
void run_window(tavrin::WindowOptions options, Controller controller, sim::VirtualCard& card,
                const sim::Profile& profile, int runs, Figures& figures) {
    NricWatch watch(QString::fromStdString(profile.field("nric")));
    std::thread driver;
    tavrin::driver::every(0, [&] {
        watch.start();
        driver = std::thread([&] {
            controller(card, profile, watch, runs, figures);
            watch.stop();
            QMetaObject::invokeMethod(qApp, [] { QApplication::quit(); });
        });
        return true;
    });
    // The driver knows the window's English texts.
    options.language = tavrin::Language::English;
    tavrin::run_window(options);
    driver.join();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) {
        runs = std::max(1, std::atoi(argv[2]));
    }
    const auto app = tavrin::open_toolkit(argc, argv);
    pcsc::startup_check();
    tavrin::silence_deprecation();

    const sim::Profile profile = sim::demo_profile();
    sim::VirtualCard card(sim::VPCD_PORT, sim::READER_0);
    card.set_line_speed(sim::LineSpeed{});  // 372/1 at 3.57 MHz
    card.insert(profile);

    Figures figures;
    run_window({.on_insert = tavrin::OnInsert::Nothing, .on_remove = tavrin::OnRemove::Clear},
               click_runs, card, profile, runs, figures);
    if (figures.failure.empty()) {
        run_window({.on_insert = tavrin::OnInsert::Read, .on_remove = tavrin::OnRemove::Clear},
                   insertion_runs, card, profile, runs, figures);
    }
    if (!figures.failure.empty()) {
        std::fprintf(stderr, "bench-window-counter: %s\n", figures.failure.c_str());
        return 1;
    }
    std::printf("card at Fi/Di 372/1, 3.57 MHz; %d runs each, median (worst)\n", runs);
    std::printf("  NRIC on screen from the click:              %5.0f ms (%.0f)   goal <= 1000 ms\n",
                median(figures.click_to_nric), worst(figures.click_to_nric));
    std::printf("  whole read from the click (Read OK):        %5.0f ms (%.0f)\n",
                median(figures.click_to_done), worst(figures.click_to_done));
    std::printf("  NRIC on screen from the insertion:          %5.0f ms (%.0f)\n",
                median(figures.insert_to_nric), worst(figures.insert_to_nric));
    std::printf("  NRIC on screen from pcscd's notice of it:   %5.0f ms (%.0f)   goal <= 800 ms\n",
                median(figures.detected_to_nric), worst(figures.detected_to_nric));
    std::printf("  every text field from pcscd's notice of it: %5.0f ms (%.0f)   goal <= 1200 ms\n",
                median(figures.detected_to_text), worst(figures.detected_to_text));
    std::printf("  idle window with --auto-read, 10 s:          %5.1f ms of processor time\n",
                figures.idle_cpu_ms);
    return 0;
}
