#pragma once
// The window's PC/SC work, kept off the GUI thread and apart from the widgets.
//
//   Workers::list_readers()   a listing of the readers; readers_listed() answers the latest ask
//   Workers::read(reader)     the card read of one click: file_read() for each file as it comes,
//                             then read_succeeded() or read_failed()
//   Workers::watch()          the watch over readers and cards, until stop()
//   Workers::diagnose()       the diagnostics report; diagnosed() answers the latest ask
//   Workers::stop(bound)      ends the work: asks every thread to stop and waits at most `bound`
//
// Every PC/SC call of the window happens on a thread made here. The threads report through
// signals, which reach the Workers' own thread (the GUI thread) queued; each thread deletes itself
// once it has finished, so one that outlives its Workers harms nothing.

#include <QList>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <string>

#include "card/Fields.h"
#include "card/MyKadData.h"
#include "window/DiagnosticsReport.h"
#include "window/ListingThread.h"
#include "window/MonitorThread.h"
#include "window/ReadThread.h"

namespace tavrin {

/// Starts and ends the threads that talk to PC/SC; lives on the GUI thread.
class Workers : public QObject {
    Q_OBJECT

  public:
    /// How long the destructor waits for threads still running.
    static constexpr std::chrono::milliseconds DESTRUCTION_BOUND{10000};

    explicit Workers(QObject* parent = nullptr);
    /// stop(DESTRUCTION_BOUND); a thread still blocked after that finishes on its own.
    ~Workers() override;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    /// Lists the readers. While a listing runs, one more follows it, and only that one is
    /// reported: the answer always postdates the ask.
    void list_readers();
    /// Starts reading the card in the reader named exactly. The caller starts one read at a
    /// time; the previous read's thread may still be finishing after its report.
    void read(const std::string& reader_name, mykad::ReadOrder order = mykad::ReadOrder::Card);

    /// Starts watching the readers and their cards: readers_changed(), card_inserted() and
    /// card_removed() from now on. Once only.
    void watch();

    /// Gathers the diagnostics report; while one is gathered, a second ask waits for its answer.
    void diagnose();

    /// Asks every thread to stop and waits for them together, at most `bound`. False when one
    /// is still running then: a PC/SC call that a stopped service holds cannot be cut short.
    bool stop(std::chrono::milliseconds bound);

  signals:
    void readers_listed(const tavrin::ReaderListing& listing);
    void read_succeeded(const mykad::CardRead& read);
    void read_failed(const tavrin::ReadFailure& failure);
    /// A file of the running read has come in; `so_far` holds every field read until now.
    void file_read(mykad::JpnFile file, const mykad::MyKadData& so_far);
    /// Readers were plugged or unplugged; `names` are all the readers known now.
    void readers_changed(const QStringList& names);
    void card_inserted(const QString& reader);
    void card_removed(const QString& reader);
    void diagnosed(const tavrin::Report& report);

  private:
    void start(QThread* thread);
    void start_listing();
    void listing_done(const ReaderListing& listing);

    /// Every thread started here that has not been deleted yet.
    QList<QPointer<QThread>> threads_;
    QPointer<ListingThread> listing_;
    QPointer<MonitorThread> monitor_;
    QPointer<DiagnoseThread> diagnosis_;
    bool list_again_ = false;
};

}  // namespace tavrin
