#pragma once
// The watch over readers and cards, on a thread of its own, in the manner of a card-event monitor
// thread: it waits on PC/SC for changes and reports each as a signal.
//
//   MonitorThread      waits for reader and card events until stop()
//   MonitorThread::stop()   asks the thread to end and cancels the wait it is in
//
// Plugged and unplugged readers come out as readers_changed(), with every reader known after the
// change; a stopped or restarted service counts as such a change.

#include <QString>
#include <QStringList>
#include <QThread>

#include "pcsc/Monitor.h"

namespace tavrin {

/// Watches the readers and the cards in them until stopped.
class MonitorThread : public QThread {
    Q_OBJECT

  public:
    using QThread::QThread;

    /// Asks the thread to end and cancels its wait; never blocks, from any thread.
    void stop();

  signals:
    /// Readers came or went; `names` are all the readers known now.
    void readers_changed(const QStringList& names);
    void card_inserted(const QString& reader);
    void card_removed(const QString& reader);

  protected:
    void run() override;

  private:
    pcsc::Monitor monitor_;
};

}  // namespace tavrin
