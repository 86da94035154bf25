#pragma once
// The reader list of one context, as the listing and the monitor both fetch it. Inside the layer.

#include <string>
#include <vector>

#include "pcsc/Library.h"

namespace pcsc {

/// Asks the service for the readers of `context`, in its order, into `names`; the PC/SC code
/// (SCARD_E_NO_READERS_AVAILABLE when it has none).
LONG fetch_reader_names(SCARDCONTEXT context, std::vector<std::string>& names);

}  // namespace pcsc
