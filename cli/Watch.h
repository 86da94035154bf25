#pragma once
// mykad --watch: a kiosk that reads every card as it is inserted, one JSON line per card.
//
//   watch_cards(options, request)   runs until SIGINT or SIGTERM; exit status

#include "card/ReadRequest.h"
#include "cli/CliOptions.h"

namespace mykad {

/// Checks the photo folder (status 1 with "Error: {DIR}: {reason}" when it cannot take photos),
/// then reads each card inserted into `options.reader` (any reader when none or empty) with
/// `request`: cards present at start once, a card left in once, a card put back again. Each
/// record is one line of compact JSON on standard output, flushed; a failed read is
/// "Error: {reader}: {message}" on standard error, and the watch goes on. Returns 0 once a
/// signal ends it, between two lines.
int watch_cards(const CliOptions& options, const ReadRequest& request);

}  // namespace mykad
