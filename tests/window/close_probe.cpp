// The window program as a person runs it, closed while a card is being read: clicks
// "Read MyKad" once the readers are listed and closes the window at once, or after the number of
// milliseconds given as the first argument. Prints the status shown at that moment; the test
// expects the program to end at once, with status 0.

#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "pcsc/LibraryStartup.h"
#include "window/Tavrin.h"
#include "window/WindowStartup.h"
#include "window/tools/Driver.h"

int main(int argc, char** argv) {
    const auto app = tavrin::open_toolkit(argc, argv);
    pcsc::startup_check();
    const int close_after_ms = argc > 1 ? std::atoi(argv[1]) : 0;
    tavrin::driver::every(5, [close_after_ms] {
        QWidget* window = tavrin::driver::main_window();
        if (window == nullptr ||
            !tavrin::driver::status_text(window).contains(QStringLiteral("reader(s) found"))) {
            return false;
        }
        tavrin::driver::click(window, QStringLiteral("Read MyKad"));
        QTimer::singleShot(close_after_ms, window, [window] {
            std::printf("closed while: %s\n", qPrintable(tavrin::driver::status_text(window)));
            std::fflush(stdout);
            window->close();
        });
        return true;
    });
    return tavrin::run_window({.language = tavrin::Language::English});
}
