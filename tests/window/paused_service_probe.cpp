// The window program as a person runs it while pcscd is frozen (SIGSTOP): once the window is
// on screen it clicks "Refresh", has the window painted again while that listing hangs, and
// closes the window. Prints the status shown then; the test expects the program to end at once,
// with status 0. A window that waited for PC/SC would never get this far.

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>

#include "pcsc/LibraryStartup.h"
#include "window/Tavrin.h"
#include "window/WindowStartup.h"
#include "window/tools/Driver.h"

int main(int argc, char** argv) {
    const auto app = tavrin::open_toolkit(argc, argv);
    pcsc::startup_check();
    tavrin::driver::every(5, [] {
        QWidget* window = tavrin::driver::main_window();
        if (window == nullptr || window->windowHandle() == nullptr ||
            !window->windowHandle()->isExposed()) {
            return false;
        }
        tavrin::driver::click(window, QStringLiteral("Refresh"));
        // Later turns of the event loop: the listing is still held by the frozen service.
        QTimer::singleShot(200, window, [window] {
            const QImage painted = window->grab().toImage();
            std::printf("painted %dx%d while: %s\n", painted.width(), painted.height(),
                        qPrintable(tavrin::driver::status_text(window)));
            std::fflush(stdout);
            window->close();
        });
        return true;
    });
    return tavrin::run_window({.language = tavrin::Language::English});
}
