#pragma once
// How the tool follows a read: a progress line on a terminal's standard error, and an end to
// the read as soon as a stop signal came.
//
//   CliObserver observer(stop)      pass to read_card_from_reader; erases its line when destroyed
//   progress_text(progress)         "Reading the photo file: 960 of 4000 bytes"
//   ReadStopped                     what on_progress throws once a stop signal came

#include <string>

#include "card/Read.h"
#include "cli/ProgressLine.h"
#include "cli/StopSignals.h"

namespace mykad {

/// Thrown through the read when a stop signal came; the session still ends the transaction and
/// disconnects. Not a std::exception, so nothing that handles card failures takes it for one.
struct ReadStopped {};

/// The progress line's text for one step of a read.
std::string progress_text(const ReadProgress& progress);

class CliObserver : public ReadObserver {
  public:
    /// Draws on standard error when it is a terminal; `stop` (may be null) ends the read.
    explicit CliObserver(const StopSignals* stop);

    void on_progress(const ReadProgress& progress) override;
    void on_file(JpnFile file, const MyKadData& so_far) override;

    /// Erases the line, before the record or an error is printed.
    void done() { line_.erase(); }

  private:
    void stop_if_asked() const;

    const StopSignals* stop_;
    ProgressLine line_;
};

}  // namespace mykad
