// bench-window: figures for the window program (no pass or fail). Run it inside a private PC/SC
// stack with the demo card, on Xvfb or the offscreen platform:
//
//   build/pcsc-stack --card sim/demo/profile.json -- xvfb-run -a build/bench-window [READS]
//
//   start-up     from process start until the window is shown with its reader list filled, in
//                English and in Malay, beside a minimal Qt window (a shown label); the Malay
//                start-up's extra over the English one is what the translations cost (goal: at
//                most 5 ms), and the loading of the Malay catalogue on its own
//   GUI stall    the longest gap in the event loop's turns during a full read (goal: < 16 ms),
//                beside the same figure for an idle second
//   thumbnail    decoding and scaling the card's photo, and a large photo, to the thumbnail
//   memory       peak resident size of a start-up and of the whole run of reads

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "pcsc/LibraryStartup.h"
#include "sim/Profile.h"
#include "window/Photo.h"
#include "window/Tavrin.h"
#include "window/WindowStartup.h"
#include "window/tools/Driver.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// In any language: the reader list holds the readers.
bool readers_listed(QWidget* window) {
    if (window == nullptr || window->windowHandle() == nullptr ||
        !window->windowHandle()->isExposed()) {
        return false;
    }
    const auto* readers = window->findChild<QComboBox*>(QStringLiteral("reader_option"));
    // Before the first listing the list holds one empty entry.
    return readers != nullptr && !readers->currentText().isEmpty();
}

bool exposed(const QWidget& window) {
    return window.windowHandle() != nullptr && window.windowHandle()->isExposed();
}

void say_ready() {
    std::printf("ready\n");
    std::fflush(stdout);
    QApplication::quit();
}

// The child of the start-up figure: a minimal Qt window ("minimal"), or the program's own start
// in a language ("en", "ms"); then "ready" once the window (with its reader list) is on screen.
int startup_child(int argc, char** argv) {
    const std::string variant = argc > 2 ? argv[2] : "en";
    const auto app = tavrin::open_toolkit(argc, argv);
    if (variant == "minimal") {
        QLabel window(QStringLiteral("Tavrin"));
        window.resize(980, 720);
        window.show();
        tavrin::driver::every(1, [&] {
            if (!exposed(window)) {
                return false;
            }
            say_ready();
            return true;
        });
        return QApplication::exec();
    }
    pcsc::startup_check();
    tavrin::silence_deprecation();
    tavrin::driver::every(1, [] {
        if (!readers_listed(tavrin::driver::main_window())) {
            return false;
        }
        say_ready();
        return true;
    });
    tavrin::WindowOptions options;
    options.language = tavrin::language_of_code(QString::fromStdString(variant));
    return tavrin::run_window(options);
}

// Milliseconds from spawning `self --startup-child VARIANT` until it says "ready"; negative on
// failure.
double time_one_startup(const char* self, const char* variant) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    char child_flag[] = "--startup-child";
    char* child_argv[] = {const_cast<char*>(self), child_flag, const_cast<char*>(variant), nullptr};
    const auto start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, child_argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    double elapsed = -1;
    if (spawned == 0) {
        std::string seen;
        char buffer[64];
        ssize_t n = 0;
        while (seen.find("ready") == std::string::npos &&
               (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        if (seen.find("ready") != std::string::npos) {
            elapsed = ms_since(start);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(pipe_ends[0]);
    return elapsed;
}

QByteArray synthetic_jpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(120, 160, 210));
    QPainter painter(&image);
    painter.setBrush(QColor(220, 170, 130));
    painter.drawEllipse(image.rect().adjusted(width / 4, height / 6, -width / 4, -height / 3));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Microseconds per decode-and-convert of `jpeg` to a thumbnail.
double thumbnail_us(const QByteArray& jpeg, int rounds) {
    const auto [decode, convert] = tavrin::load_jpeg_support();
    if (!decode || !convert) {
        return -1;
    }
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        const auto decoded = decode(jpeg, tavrin::THUMBNAIL_BOX);
        if (decoded) {
            convert(*decoded);
        }
    }
    return ms_since(start) * 1000.0 / rounds;
}

/// Watches the event loop: the longest gap between two turns of a 1 ms timer while active.
struct StallProbe {
    QTimer timer;
    Clock::time_point last = Clock::now();
    double longest = 0;
    bool active = false;

    StallProbe() {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (active) {
                longest = std::max(longest,
                                   std::chrono::duration<double, std::milli>(now - last).count());
            }
            last = now;
        });
        timer.start(1);
    }
    void begin() {
        longest = 0;
        last = Clock::now();
        active = true;
    }
    double end() {
        active = false;
        return longest;
    }
};

struct ReadFigures {
    std::vector<double> stalls;
    std::vector<double> durations;
    double idle_stall = 0;
    QString failure;
};

// Runs the program's own main() and reads the card `reads` times through the "Read MyKad" button.
ReadFigures run_reads(int reads) {
    ReadFigures figures;
    StallProbe probe;
    enum class Stage { Starting, Idle, Reading } stage = Stage::Starting;
    auto read_start = Clock::now();
    tavrin::driver::every(2, [&] {
        QWidget* window = tavrin::driver::main_window();
        switch (stage) {
            case Stage::Starting:
                if (readers_listed(window)) {
                    probe.begin();
                    read_start = Clock::now();
                    stage = Stage::Idle;
                }
                return false;
            case Stage::Idle:
                if (ms_since(read_start) < 1000) {
                    return false;
                }
                figures.idle_stall = probe.end();
                break;
            case Stage::Reading: {
                const QString status = tavrin::driver::status_text(window);
                if (status.startsWith(QStringLiteral("Reading"))) {
                    return false;
                }
                figures.stalls.push_back(probe.end());
                figures.durations.push_back(ms_since(read_start));
                if (!status.startsWith(QStringLiteral("Read OK"))) {
                    figures.failure = status;
                    QApplication::quit();
                    return true;
                }
                break;
            }
        }
        if (static_cast<int>(figures.stalls.size()) == reads) {
            QApplication::quit();
            return true;
        }
        stage = Stage::Reading;
        probe.begin();
        read_start = Clock::now();
        tavrin::driver::click(window, QStringLiteral("Read MyKad"));
        return false;
    });
    tavrin::run_window({.language = tavrin::Language::English});
    return figures;
}

long peak_rss_kb(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--startup-child") {
        return startup_child(argc, argv);
    }
    const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    // Taken in turns, so that a machine busy for a moment weighs on every variant alike.
    constexpr int STARTUP_RUNS = 9;
    const std::pair<const char*, const char*> variants[] = {
        {"minimal", "a minimal Qt window shown"},
        {"en", "window with readers listed, English"},
        {"ms", "window with readers listed, Malay"},
    };
    std::vector<double> startups[std::size(variants)];
    for (int i = 0; i < STARTUP_RUNS; ++i) {
        for (std::size_t v = 0; v < std::size(variants); ++v) {
            const double ms = time_one_startup(argv[0], variants[v].first);
            if (ms < 0) {
                std::fprintf(stderr, "bench-window: %s did not come up\n", variants[v].second);
                return 1;
            }
            startups[v].push_back(ms);
        }
    }
    for (std::size_t v = 0; v < std::size(variants); ++v) {
        const std::vector<double>& runs = startups[v];
        std::printf("start-up to %s: median %.1f ms (min %.1f, max %.1f; %d runs)\n",
                    variants[v].second, median(runs), *std::min_element(runs.begin(), runs.end()),
                    *std::max_element(runs.begin(), runs.end()), STARTUP_RUNS);
    }
    std::printf(
        "translations add to the start-up: %.1f ms (Malay median - English median; "
        "goal: at most 5 ms)\n",
        median(startups[2]) - median(startups[1]));
    std::printf("peak memory of a start-up: %ld KiB\n", peak_rss_kb(RUSAGE_CHILDREN));

    const auto app = tavrin::open_toolkit(argc, argv);
    // The translations' own part of a start-up, apart from the noise of whole start-ups: loading
    // the Malay catalogue from the resources and putting it in place.
    {
        constexpr int LOADS = 200;
        const auto start = Clock::now();
        for (int i = 0; i < LOADS; ++i) {
            const tavrin::WindowTranslation translation(tavrin::Language::Malay);
        }
        std::printf("loading and installing the Malay catalogue: %.0f us\n",
                    ms_since(start) * 1000.0 / LOADS);
    }
    pcsc::startup_check();
    const ReadFigures figures = run_reads(reads);
    if (!figures.failure.isEmpty()) {
        std::fprintf(stderr, "bench-window: read failed: %s\n", qPrintable(figures.failure));
        return 1;
    }
    std::printf("full read through the window: median %.0f ms (%d reads)\n",
                median(figures.durations), reads);
    // The first read also loads Qt's JPEG plugin; the rest show the steady state.
    const std::vector<double> later(figures.stalls.begin() + 1, figures.stalls.end());
    std::printf(
        "longest GUI event-loop gap during a read: first read %.1f ms; later reads max "
        "%.1f ms, median %.1f ms (goal < 16 ms; an idle second: %.1f ms)\n",
        figures.stalls.front(), later.empty() ? 0.0 : *std::max_element(later.begin(), later.end()),
        later.empty() ? 0.0 : median(later), figures.idle_stall);

    const auto& photo = sim::demo_profile().photo;
    const QByteArray card_photo(reinterpret_cast<const char*>(photo.data()),
                                static_cast<qsizetype>(photo.size()));
    std::printf("thumbnail of the card photo (%lld bytes): %.0f us\n",
                static_cast<long long>(card_photo.size()), thumbnail_us(card_photo, 200));
    std::printf("thumbnail of a 1200x1600 photo: %.0f us\n",
                thumbnail_us(synthetic_jpeg(1200, 1600), 20));
    std::printf("peak memory after %d reads: %ld KiB\n", reads, peak_rss_kb(RUSAGE_SELF));
    return 0;
}
