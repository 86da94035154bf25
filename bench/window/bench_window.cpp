// bench-window: figures for the window program (no pass or fail). Run it inside a private PC/SC
// stack with the demo card, on Xvfb or the offscreen platform:
//
//   build/pcsc-stack --card sim/demo/profile.json -- xvfb-run -a build/bench-window [READS]
//
//   start-up     from process start until the window is shown with its reader list filled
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
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pcsc/LibraryStartup.h"
#include "sim/Profile.h"
#include "window/Photo.h"
#include "window/Startup.h"
#include "window/Tavrin.h"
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

bool readers_listed(QWidget* window) {
    return window != nullptr && window->windowHandle() != nullptr &&
           window->windowHandle()->isExposed() &&
           tavrin::driver::status_text(window).contains(QStringLiteral("reader(s) found"));
}

// The child of the start-up figure: the program's own start, then "ready" once the reader list
// is on screen.
int startup_child(int argc, char** argv) {
    const auto app = tavrin::open_toolkit(argc, argv);
    pcsc::startup_check();
    tavrin::silence_deprecation();
    tavrin::driver::every(1, [] {
        if (!readers_listed(tavrin::driver::main_window())) {
            return false;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        QApplication::quit();
        return true;
    });
    return tavrin::main();
}

// Milliseconds from spawning `self --startup-child` until it says "ready"; negative on failure.
double time_one_startup(const char* self) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    char child_flag[] = "--startup-child";
    char* child_argv[] = {const_cast<char*>(self), child_flag, nullptr};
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
        if (const auto* image = std::get_if<QImage>(&decoded)) {
            convert(*image);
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
    tavrin::main();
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

    std::vector<double> startups;
    for (int i = 0; i < 5; ++i) {
        const double ms = time_one_startup(argv[0]);
        if (ms < 0) {
            std::fprintf(stderr, "bench-window: the window did not come up with its readers\n");
            return 1;
        }
        startups.push_back(ms);
    }
    std::printf(
        "start-up to window with readers listed: median %.0f ms (min %.0f, max %.0f; 5 "
        "runs)\n",
        median(startups), *std::min_element(startups.begin(), startups.end()),
        *std::max_element(startups.begin(), startups.end()));
    std::printf("peak memory of a start-up: %ld KiB\n", peak_rss_kb(RUSAGE_CHILDREN));

    const auto app = tavrin::open_toolkit(argc, argv);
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
