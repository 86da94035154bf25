#include "window/MonitorThread.h"

#include <chrono>

namespace tavrin {

namespace {

// How long one wait lasts when nothing happens: the thread sleeps in PC/SC and cancel() wakes it,
// so this only bounds how long a lost cancel could go unnoticed.
constexpr std::chrono::milliseconds WAIT_SLICE{60000};

}  // namespace

void MonitorThread::stop() {
    requestInterruption();
    monitor_.cancel();
}

void MonitorThread::run() {
    using Kind = pcsc::MonitorEvent::Kind;
    while (!isInterruptionRequested()) {
        const std::vector<pcsc::MonitorEvent> events = monitor_.wait(WAIT_SLICE);
        if (isInterruptionRequested()) {
            return;
        }
        bool readers_moved = false;
        for (const pcsc::MonitorEvent& event : events) {
            const QString reader = QString::fromStdString(event.reader);
            switch (event.kind) {
                case Kind::ReaderAdded:
                case Kind::ReaderRemoved:
                case Kind::ServiceLost:
                case Kind::ServiceRestored:
                    readers_moved = true;
                    break;
                case Kind::CardInserted:
                    emit card_inserted(reader);
                    break;
                case Kind::CardRemoved:
                    emit card_removed(reader);
                    break;
            }
        }
        if (readers_moved) {
            QStringList names;
            for (const pcsc::ReaderStatus& status : monitor_.readers()) {
                names.append(QString::fromStdString(status.name));
            }
            emit readers_changed(names);
        }
    }
}

}  // namespace tavrin
