#pragma once
// One listing of the readers, on a thread of its own.
//
//   ReaderListing    the names PC/SC gave, and the cause when the listing failed
//   ListingThread    lists once and reports through listed(), then ends
//
// A PC/SC service that is stopped (not gone) holds a listing for as long as it stays stopped, and
// no PC/SC call can cut it short; the window must never wait with it.

#include <QString>
#include <QStringList>
#include <QThread>
#include <optional>

#include "card/MyKadError.h"

namespace tavrin {

/// What one listing found.
struct ReaderListing {
    QStringList names;
    /// Why the listing failed, for the window's hint line; none when it did not.
    std::optional<mykad::Cause> failure;
};

/// Lists the readers once. Emits listed() from its own thread and then finishes.
class ListingThread : public QThread {
    Q_OBJECT

  public:
    using QThread::QThread;

  signals:
    void listed(const tavrin::ReaderListing& listing);

  protected:
    void run() override;
};

}  // namespace tavrin
