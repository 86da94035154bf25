/*
 * Gives each job a thread of its own: the job's method connects the thread's signals to this
 * object, then start() records and launches it. A non-null listing_, monitor_ or diagnosis_ marks
 * that job as taken, so a repeated ask starts no second thread beside it; reads have no such
 * guard. stop() asks the recorded threads to end before it waits for them.
 */
#include "window/Workers.h"

#include <QDeadlineTimer>
#include <utility>

namespace tavrin {

Workers::Workers(QObject* parent) : QObject(parent) {}

Workers::~Workers() {
    stop(DESTRUCTION_BOUND);
}

void Workers::list_readers() {
    if (listing_) {
        list_again_ = true;
        return;
    }
    start_listing();
}

// Starts `thread`, which deletes itself once it has finished.
void Workers::start(QThread* thread) {
    threads_.removeAll(nullptr);
    threads_.append(thread);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void Workers::start_listing() {
    listing_ = new ListingThread;
    connect(listing_, &ListingThread::listed, this, &Workers::listing_done);
    start(listing_);
}

void Workers::listing_done(const ReaderListing& listing) {
    // Cleared now rather than at deletion: an ask arriving in between would only set list_again_,
    // with no report left to act on it.
    listing_.clear();  // it only finishes from here on
    if (list_again_) {
        // Asked again while this one ran: the answer is the next listing's.
        list_again_ = false;
        start_listing();
        return;
    }
    emit readers_listed(listing);
}

void Workers::read(const std::string& reader_name, mykad::ReadOrder order) {
    auto* thread = new ReadThread(reader_name, order);
    connect(thread, &ReadThread::succeeded, this, &Workers::read_succeeded);
    connect(thread, &ReadThread::failed, this, &Workers::read_failed);
    connect(thread, &ReadThread::file_read, this, &Workers::file_read);
    start(thread);
}

void Workers::watch() {
    if (monitor_) {
        return;
    }
    monitor_ = new MonitorThread;
    connect(monitor_, &MonitorThread::readers_changed, this, &Workers::readers_changed);
    connect(monitor_, &MonitorThread::card_inserted, this, &Workers::card_inserted);
    connect(monitor_, &MonitorThread::card_removed, this, &Workers::card_removed);
    start(monitor_);
}

void Workers::diagnose() {
    if (diagnosis_) {
        return;
    }
    diagnosis_ = new DiagnoseThread;
    connect(diagnosis_, &DiagnoseThread::gathered, this, [this](const Report& report) {
        diagnosis_.clear();  // it only finishes from here on
        emit diagnosed(report);
    });
    start(diagnosis_);
}

bool Workers::stop(std::chrono::milliseconds bound) {
    // One deadline for all: if the first thread takes 4 s of a 10 s bound, the others share the
    // remaining 6 s.
    const QDeadlineTimer deadline(bound);
    if (monitor_) {
        monitor_->stop();
    }
    threads_.removeAll(nullptr);
    for (QThread* thread : threads_) {
        thread->requestInterruption();
        // Cuts only the links to this object; the thread's own link from finished to deleteLater
        // stays, so one that outlasts the bound is still deleted.
        disconnect(thread, nullptr, this, nullptr);
    }
    bool all_finished = true;
    for (QThread* thread : std::as_const(threads_)) {
        if (thread->wait(deadline)) {
            // Deletion nulls the QPointers to the thread, so watch() can start a new monitor after
            // a stop.
            delete thread;
        } else {
            all_finished = false;
        }
    }
    threads_.removeAll(nullptr);
    list_again_ = false;
    return all_finished;
}

}  // namespace tavrin
