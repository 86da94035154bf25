#pragma once
// The card read of one "Read MyKad", on a thread of its own.
//
//   ReadThread(reader)   reads the card in the reader named exactly, then reports and ends
//
// It touches no widget and no field of the window: what it has to say goes out through its
// signals, which Qt queues to the window's thread.

#include <QString>
#include <QThread>
#include <string>

#include "card/Fields.h"
#include "card/MyKadData.h"
#include "card/Read.h"
#include "window/WindowHints.h"

namespace tavrin {

/// Reads the card in one reader, once.
class ReadThread : public QThread {
    Q_OBJECT

  public:
    explicit ReadThread(std::string reader_name, mykad::ReadOrder order = mykad::ReadOrder::Card,
                        QObject* parent = nullptr);

  signals:
    /// A file has come in; `so_far` holds every field read until now.
    void file_read(mykad::JpnFile file, const mykad::MyKadData& so_far);
    /// The whole record was read.
    void succeeded(const mykad::CardRead& read);
    /// The read failed.
    void failed(const tavrin::ReadFailure& failure);

  protected:
    void run() override;

  private:
    const std::string reader_name_;
    const mykad::ReadOrder order_;
};

}  // namespace tavrin
