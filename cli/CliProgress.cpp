/*
 * Turns the callbacks of a card read into a progress line on standard error, and ends the read by
 * throwing ReadStopped from the first callback that finds a stop signal received.
 */
#include "cli/CliProgress.h"

#include <iostream>

#include "card/Fields.h"

namespace mykad {

std::string progress_text(const ReadProgress& progress) {
    return "Reading the " + std::string(file_spec(progress.file).name) +
           " file: " + std::to_string(progress.file_done) + " of " +
           std::to_string(progress.file_total) + " bytes";
}

CliObserver::CliObserver(const StopSignals* stop)
    : stop_(stop), line_(std::cerr, stderr_terminal()) {}

void CliObserver::on_progress(const ReadProgress& progress) {
    // Comes before the drawing, so a stopped read shows no further progress.
    stop_if_asked();
    line_.show(progress_text(progress));
}

void CliObserver::on_file(JpnFile, const MyKadData&) {
    stop_if_asked();
}

void CliObserver::stop_if_asked() const {
    if (stop_ != nullptr && stop_->received()) {
        throw ReadStopped{};
    }
}

}  // namespace mykad
