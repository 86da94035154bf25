// tavrin-screenshot [--before-read] [OUT.png]: starts the window program as a person would,
// clicks "Read MyKad" once the readers are listed, and when the card is shown writes a PNG of the
// whole window as the display server has it (default OUT: screenshot.png). With --before-read
// the picture is taken once the readers are listed, before any read. Exit status 1 when the read
// fails or nothing is shown within 30 seconds, 2 when the picture cannot be written.

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "pcsc/LibraryStartup.h"
#include "window/Startup.h"
#include "window/Tavrin.h"
#include "window/tools/Driver.h"

namespace {

void fail(int status, const QString& why) {
    std::fprintf(stderr, "tavrin-screenshot: %s\n", qPrintable(why));
    QApplication::exit(status);
}

// Shoots `window` a moment from now, once the display server has its last paint, and quits.
void shoot_soon(QWidget* window, const QString& out) {
    QTimer::singleShot(300, window, [window, out] {
        const QPixmap shot = window->screen()->grabWindow(window->winId());
        if (shot.isNull() || !shot.save(out, "PNG")) {
            fail(2, QStringLiteral("could not write %1").arg(out));
            return;
        }
        std::printf("%s\n", qPrintable(out));
        QApplication::quit();
    });
}

}  // namespace

int main(int argc, char** argv) {
    const auto app = tavrin::open_toolkit(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool before_read = args.removeAll(QStringLiteral("--before-read")) > 0;
    const QString out = args.value(0, QStringLiteral("screenshot.png"));
    pcsc::startup_check();
    tavrin::silence_deprecation();

    bool clicked = false;
    tavrin::driver::every(20, [&] {
        QWidget* window = tavrin::driver::main_window();
        if (window == nullptr) {
            return false;
        }
        const QString status = tavrin::driver::status_text(window);
        if (!clicked) {
            if (status.startsWith(QStringLiteral("No readers"))) {
                fail(1, status);
                return true;
            }
            if (!status.contains(QStringLiteral("reader(s) found"))) {
                return false;
            }
            if (before_read) {
                shoot_soon(window, out);
                return true;
            }
            clicked = tavrin::driver::click(window, QStringLiteral("Read MyKad"));
            return false;
        }
        if (status.startsWith(QStringLiteral("Reading"))) {
            return false;
        }
        if (!status.startsWith(QStringLiteral("Read OK"))) {
            fail(1, status);
            return true;
        }
        shoot_soon(window, out);
        return true;
    });
    QTimer::singleShot(30000, qApp, [] { fail(1, QStringLiteral("nothing shown after 30 s")); });
    return tavrin::main();
}
