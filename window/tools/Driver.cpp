/*
 * Works on the live widgets of this process and polls them through a timer on the event loop. A
 * window counts as the main one when it is visible and holds a status_label. status_text() uses
 * that label unchecked, so give it a window that main_window() returned.
 */
#include "window/tools/Driver.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace tavrin::driver {

namespace {

const QLabel* status_label(const QWidget* window) {
    return window->findChild<QLabel*>(QStringLiteral("status_label"));
}

}  // namespace

QWidget* main_window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && status_label(widget) != nullptr) {
            return widget;
        }
    }
    return nullptr;
}

QString status_text(const QWidget* window) {
    return status_label(window)->text();
}

QString field_text(const QWidget* window, const QString& key) {
    const auto* entry = window->findChild<QLineEdit*>(key);
    return entry != nullptr ? entry->text() : QString();
}

bool click(QWidget* window, const QString& text) {
    // As a person reads it: without the mark of its mnemonic.
    const auto shown = [](QString label) { return label.remove(QLatin1Char('&')); };
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        // Both sides lose their '&', so "Read MyKad" finds "Read &MyKad". True means found:
        // click() does nothing on a disabled button.
        if (shown(button->text()) == shown(text)) {
            button->click();
            return true;
        }
    }
    return false;
}

void every(int interval_ms, std::function<bool()> step) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step = std::move(step)] {
        if (step()) {
            // The step runs inside this timer's own signal, so deletion is deferred, and stop()
            // prevents another tick before it.
            timer->deleteLater();
            timer->stop();
        }
    });
    timer->start(interval_ms);
}

}  // namespace tavrin::driver
