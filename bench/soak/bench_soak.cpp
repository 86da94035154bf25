// bench-soak: consecutive full reads in one process, first through the card module, then through
// the window's read path, with the time they take and the memory and descriptors the process
// holds along the way. Figures only, no pass or fail. Run it inside a private PC/SC stack with
// the demo card in the first reader, as script/bench soak does:
//
//   build/pcsc-stack --card sim/demo/profile.json -- env QT_QPA_PLATFORM=offscreen build/bench-soak
//
// and READS, the number of reads, as an optional last argument.
//
// READS (default 500) reads are made each way, after a warm-up of WARM_UP reads that fills the
// caches of the allocator, pcsc-lite and Qt. Memory and descriptors should stay flat from the
// end of the warm-up to the end of the run.

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card/mykad.h"
#include "pcsc/LibraryStartup.h"
#include "tests/hardening/ProcessProbes.h"
#include "window/Tavrin.h"
#include "window/WindowStartup.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DEFAULT_READS = 500;
constexpr int WARM_UP = 10;

/// The process's resident memory and descriptors at one moment.
struct Snapshot {
    long rss_kib = hardening::resident_kib();
    int descriptors = hardening::open_descriptors();
};

/// What one soak came to.
struct Soak {
    Snapshot start;
    Snapshot warmed_up;
    Snapshot end;
    std::vector<double> read_ms;  // each read after the warm-up
    int failures = 0;
    std::string first_failure;
};

/// One read: empty when it gave the record, else why not.
using ReadOnce = std::function<std::string()>;

/// `reads` reads after the warm-up; `start` is the process before this way of reading began.
Soak soak(Snapshot start, int reads, const ReadOnce& read_once) {
    Soak result;
    result.start = start;
    const auto read_counting = [&] {
        std::string failure = read_once();
        if (!failure.empty()) {
            if (result.failures++ == 0) {
                result.first_failure = std::move(failure);
            }
        }
    };
    for (int i = 0; i < WARM_UP; ++i) {
        read_counting();
    }
    result.warmed_up = Snapshot{};
    result.read_ms.reserve(static_cast<std::size_t>(reads));
    for (int i = 0; i < reads; ++i) {
        const auto started = Clock::now();
        read_counting();
        result.read_ms.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    result.end = Snapshot{};
    return result;
}

double mib(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

void print(const char* path, const Soak& result) {
    std::vector<double> sorted = result.read_ms;
    std::sort(sorted.begin(), sorted.end());
    double total_ms = 0;
    for (double ms : sorted) {
        total_ms += ms;
    }
    const auto at = [&](double fraction) {
        return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1))];
    };
    std::printf("%s: %zu reads after %d warm-up reads, %d failed%s%s\n", path, sorted.size(),
                WARM_UP, result.failures, result.failures ? ", first: " : "",
                result.first_failure.c_str());
    std::printf(
        "  time      %.2f s in all, %.1f reads/s; per read median %.2f ms, p99 %.2f ms, "
        "max %.2f ms\n",
        total_ms / 1000.0, 1000.0 * static_cast<double>(sorted.size()) / total_ms, at(0.5),
        at(0.99), sorted.back());
    std::printf("  RSS       start %.2f MiB, after warm-up %.2f MiB, end %.2f MiB (%+ld KiB)\n",
                mib(result.start.rss_kib), mib(result.warmed_up.rss_kib), mib(result.end.rss_kib),
                result.end.rss_kib - result.warmed_up.rss_kib);
    std::printf("  fds       start %d, after warm-up %d, end %d\n", result.start.descriptors,
                result.warmed_up.descriptors, result.end.descriptors);
    std::fflush(stdout);
}

/// Answers the window's boxes by keeping the last one, in place of a person.
class KeptPrompts : public tavrin::Prompts {
  public:
    void show_box(QWidget* /*parent*/, tavrin::BoxKind /*kind*/, const QString& title,
                  const QString& text, const QString& /*details*/) override {
        last_box = title + QStringLiteral(": ") + text;
    }
    QString ask_save_path(QWidget* /*parent*/, const tavrin::SaveRequest& /*request*/) override {
        return {};
    }

    QString last_box;
};

/// Reads through "Read MyKad" of a window on the first reader: read_card, then the event loop
/// until the outcome is applied.
int soak_window(int argc, char** argv, int reads, Soak& result) {
    const Snapshot start;
    const auto app = tavrin::open_toolkit(argc, argv);
    QWidget root;
    auto kept = std::make_unique<KeptPrompts>();
    KeptPrompts* prompts = kept.get();
    tavrin::TavrinUI ui(&root, std::move(kept));
    root.show();
    // The reader list is filled once the event loop first goes idle.
    const auto listed = Clock::now() + std::chrono::seconds(5);
    while (ui.controller().reader().isEmpty() && Clock::now() < listed) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (ui.controller().reader().isEmpty()) {
        std::fprintf(stderr, "bench-soak: the window lists no reader: %s\n",
                     ui.controller().status().toUtf8().constData());
        return 1;
    }
    result = soak(start, reads, [&]() -> std::string {
        ui.controller().read_card();
        while (ui.controller().reading()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const QString status = ui.controller().status();
        if (status.startsWith(QStringLiteral("Read OK"))) {
            return {};
        }
        return (prompts->last_box.isEmpty() ? status : prompts->last_box).toStdString();
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Snapshot start;
    const int reads = argc > 1 ? std::atoi(argv[1]) : DEFAULT_READS;
    if (reads < 1) {
        std::fprintf(stderr, "usage: bench-soak [READS]   (READS >= 1, default %d)\n",
                     DEFAULT_READS);
        return 2;
    }
    pcsc::startup_check();

    const Soak card_module = soak(start, reads, []() -> std::string {
        try {
            mykad::read_mykad_from_reader();
            return {};
        } catch (const std::exception& failure) {
            return failure.what();
        }
    });
    print("card module (read_mykad_from_reader)", card_module);

    Soak window;
    if (soak_window(argc, argv, reads, window) != 0) {
        return 1;
    }
    print("window (ReadController::read_card and the event loop)", window);
    return 0;
}
