// tavrin-screenshot [--before-read] [--minimum-size] [--lang ms|en] [--high-contrast] [OUT.png]:
// starts the window program as a person would, clicks "Read MyKad" once the readers are listed,
// and when the card is shown writes a PNG of the whole window as the display server has it
// (default OUT: screenshot.png). With --before-read the picture is taken once the readers are
// listed, before any read; with --minimum-size the window is first brought down to its smallest
// size; --lang and --high-contrast go to the window as its own options. Exit status 1 when the
// read fails or nothing is shown within 30 seconds, 2 when the picture cannot be written.

#include <QApplication>
#include <QComboBox>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <variant>

#include "pcsc/LibraryStartup.h"
#include "window/Tavrin.h"
#include "window/WindowOptions.h"
#include "window/WindowStartup.h"
#include "window/tools/Driver.h"

namespace {

// A text of the main window's widgets in the language it speaks.
QString worded(const char* source) {
    return QCoreApplication::translate("tavrin::TavrinUI", source);
}

// A status of the main window in the language it speaks.
QString status_worded(const char* source) {
    return QCoreApplication::translate("tavrin::ReadController", source);
}

// The part of a worded status before its first argument.
QString stem(const char* source) {
    return status_worded(source).section(QLatin1Char('%'), 0, 0);
}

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
    const bool minimum_size = args.removeAll(QStringLiteral("--minimum-size")) > 0;
    QStringList window_args{QStringLiteral("tavrin")};
    if (args.removeAll(QStringLiteral("--high-contrast")) > 0) {
        window_args << QStringLiteral("--high-contrast");
    }
    for (qsizetype i = args.indexOf(QStringLiteral("--lang")); i >= 0 && i + 1 < args.size();
         i = args.indexOf(QStringLiteral("--lang"))) {
        window_args << args.takeAt(i) << args.takeAt(i);
    }
    const auto options = tavrin::parse_options(window_args);
    if (const auto* usage = std::get_if<tavrin::UsageError>(&options)) {
        std::fprintf(stderr, "%s", usage->text.c_str());
        return 2;
    }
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
            if (status.startsWith(stem("No readers found. Check the ZR60X USB connection."))) {
                fail(1, status);
                return true;
            }
            // Listed: the list holds reader names (before, it holds one empty entry).
            auto* readers = window->findChild<QComboBox*>(QStringLiteral("reader_option"));
            if (readers == nullptr || readers->currentText().isEmpty()) {
                return false;
            }
            if (minimum_size) {
                window->resize(window->minimumSize());
            }
            if (before_read) {
                shoot_soon(window, out);
                return true;
            }
            clicked = tavrin::driver::click(window, worded("Read &MyKad"));
            return false;
        }
        if (status == status_worded("Reading MyKad... keep the card still.")) {
            return false;
        }
        if (!status.startsWith(stem("Read OK — %1."))) {
            fail(1, status);
            return true;
        }
        shoot_soon(window, out);
        return true;
    });
    QTimer::singleShot(30000, qApp, [] {
        QWidget* window = tavrin::driver::main_window();
        fail(1, QStringLiteral("nothing shown after 30 s; the status says: %1")
                    .arg(window != nullptr ? tavrin::driver::status_text(window) : QString()));
    });
    return tavrin::main(std::get<tavrin::WindowOptions>(options));
}
