#pragma once
// mykad --wait: waiting for a reader and a card in it before the one read.
//
//   wait_for_card(monitor, reader_name, stop, note)   true once the reader holds a card

#include <optional>
#include <ostream>
#include <string>

#include "cli/StopSignals.h"
#include "pcsc/Monitor.h"

namespace mykad {

/// Waits until the reader named `reader_name` exactly (the first reader when none or empty)
/// holds a card. When it does not at once, writes "Waiting for a MyKad..." to `note`, once.
/// Returns false when a stop signal ended the wait; then nothing else was written.
bool wait_for_card(pcsc::Monitor& monitor, const std::optional<std::string>& reader_name,
                   const StopSignals& stop, std::ostream& note);

}  // namespace mykad
