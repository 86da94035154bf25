#pragma once
// Which reader a read goes to: the one named exactly, or the first one listed.
//
//   choose_reader(listing, reader_name)   from a listing already made (no PC/SC call)
//   choose_reader(context, reader_name)   lists the readers on the context the read then uses

#include <optional>
#include <string>
#include <vector>

#include "pcsc/Connections.h"
#include "pcsc/Reader.h"
#include "pcsc/Result.h"

namespace mykad {

/// The first reader of `listing` whose name equals `reader_name` exactly, or the first reader
/// when the name is none or empty. A failed listing is written to the layer's diagnostic stream
/// as "Error listing readers: {error}" (as list_readers does) and counts as no readers. Raises
/// "No smart card readers found. Plug in the ZR60X and try again." or
/// "Reader "{name}" not found. Available: {names}".
pcsc::Reader choose_reader(const pcsc::Result<std::vector<pcsc::Reader>>& listing,
                           const std::optional<std::string>& reader_name);

/// choose_reader over the readers `context` lists.
pcsc::Reader choose_reader(const pcsc::Result<pcsc::Context>& context,
                           const std::optional<std::string>& reader_name);

}  // namespace mykad
