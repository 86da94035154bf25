// tavrin-screenshot [--before-read] [--minimum-size] [--report FILE] [--cleared-report FILE]
//                   [WINDOW OPTIONS] [OUT.png]:
// starts the window program as a person would, clicks "Read MyKad" once the readers are listed,
// and when the card is shown writes a PNG of the whole window as the display server has it
// (default OUT: screenshot.png). With --before-read the picture is taken once the readers are
// listed, before any read; with --minimum-size the window is first brought down to its smallest
// size. The window's own options (--lang, --high-contrast, --auto-read, --clear-on-remove) go to
// it; with --auto-read nothing is clicked, the card is read as it is found.
// --report writes, beside the picture, what the window shows as JSON: the status line, each
// field's text by its key, and whether the photo is drawn. --cleared-report then waits for the
// card to be taken out (by whoever runs this) and writes the same once the window is cleared.
// Exit status 1 when the read fails or nothing is shown within 30 seconds (or not cleared within
// 30 seconds of the picture), 2 when the picture or a report cannot be written.

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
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

// Whether the photo area holds a picture, not a text.
bool photo_drawn(const QWidget* window) {
    const auto* photo = window->findChild<QLabel*>(QStringLiteral("photo_label"));
    return photo != nullptr && !photo->pixmap().isNull();
}

// Whether no field holds a text and no photo is drawn.
bool cleared(const QWidget* window) {
    for (const auto& field : tavrin::FIELDS) {
        if (!tavrin::driver::field_text(window, QString::fromLatin1(field.key)).isEmpty()) {
            return false;
        }
    }
    return !photo_drawn(window);
}

// Writes what `window` shows to `path`; false when it cannot.
bool write_report(const QWidget* window, const QString& path) {
    QJsonObject fields;
    for (const auto& field : tavrin::FIELDS) {
        const QString key = QString::fromLatin1(field.key);
        fields.insert(key, tavrin::driver::field_text(window, key));
    }
    const QJsonObject report{{QStringLiteral("status"), tavrin::driver::status_text(window)},
                             {QStringLiteral("fields"), fields},
                             {QStringLiteral("photo"), photo_drawn(window)}};
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QJsonDocument(report).toJson()) > 0 && file.flush();
}

struct Outputs {
    QString picture;
    QString report;          // empty: none
    QString cleared_report;  // empty: none, and the program ends with the picture
};

// Waits for `window` to be cleared, writes the cleared report and quits.
void report_when_cleared(QWidget* window, const QString& path) {
    tavrin::driver::every(20, [window, path] {
        if (!cleared(window)) {
            return false;
        }
        if (!write_report(window, path)) {
            fail(2, QStringLiteral("could not write %1").arg(path));
            return true;
        }
        QApplication::quit();
        return true;
    });
    QTimer::singleShot(30000, window, [window] {
        fail(1, QStringLiteral("not cleared 30 s after the picture; the status says: %1")
                    .arg(tavrin::driver::status_text(window)));
    });
}

// Shoots `window` a moment from now, once the display server has its last paint, writes the
// reports asked for, and quits.
void shoot_soon(QWidget* window, const Outputs& out) {
    QTimer::singleShot(300, window, [window, out] {
        const QPixmap shot = window->screen()->grabWindow(window->winId());
        if (shot.isNull() || !shot.save(out.picture, "PNG")) {
            fail(2, QStringLiteral("could not write %1").arg(out.picture));
            return;
        }
        if (!out.report.isEmpty() && !write_report(window, out.report)) {
            fail(2, QStringLiteral("could not write %1").arg(out.report));
            return;
        }
        std::printf("%s\n", qPrintable(out.picture));
        std::fflush(stdout);
        if (out.cleared_report.isEmpty()) {
            QApplication::quit();
        } else {
            report_when_cleared(window, out.cleared_report);
        }
    });
}

// Takes the value after `option` out of `args`; empty when it is not there.
QString take_value(QStringList& args, const QString& option) {
    const qsizetype i = args.indexOf(option);
    if (i < 0 || i + 1 >= args.size()) {
        return {};
    }
    args.removeAt(i);
    return args.takeAt(i);
}

}  // namespace

int main(int argc, char** argv) {
    const auto app = tavrin::open_toolkit(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool before_read = args.removeAll(QStringLiteral("--before-read")) > 0;
    const bool minimum_size = args.removeAll(QStringLiteral("--minimum-size")) > 0;
    Outputs out;
    out.report = take_value(args, QStringLiteral("--report"));
    out.cleared_report = take_value(args, QStringLiteral("--cleared-report"));
    QStringList window_args{QStringLiteral("tavrin")};
    for (const QString& flag : {QStringLiteral("--high-contrast"), QStringLiteral("--auto-read"),
                               QStringLiteral("--clear-on-remove")}) {
        if (args.removeAll(flag) > 0) {
            window_args << flag;
        }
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
    out.picture = args.value(0, QStringLiteral("screenshot.png"));
    const bool auto_read = window_args.contains(QStringLiteral("--auto-read"));
    pcsc::startup_check();
    tavrin::silence_deprecation();

    bool clicked = false;
    bool shown = false;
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
            // Read as it is found, or as a person would ask for it.
            clicked = auto_read || tavrin::driver::click(window, worded("Read &MyKad"));
            return false;
        }
        const bool read = status.startsWith(stem("Read OK — %1."));
        // A counter window says other things while it waits for the card: only the time limit
        // ends that wait.
        if (!read && (auto_read || status == status_worded("Reading MyKad... keep the card still."))) {
            return false;
        }
        if (!read) {
            fail(1, status);
            return true;
        }
        shown = true;
        shoot_soon(window, out);
        return true;
    });
    QTimer::singleShot(30000, qApp, [&shown] {
        if (shown) {
            return;
        }
        QWidget* window = tavrin::driver::main_window();
        fail(1, QStringLiteral("nothing shown after 30 s; the status says: %1")
                    .arg(window != nullptr ? tavrin::driver::status_text(window) : QString()));
    });
    return tavrin::run_window(std::get<tavrin::WindowOptions>(options));
}
