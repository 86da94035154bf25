#pragma once
// The whole-card read and the reader choice around it.
//
//   read_mykad(connection)                      select, read files 1 2 4 5 6, decode -> MyKadData
//   resolve_reader(reader_name)                 the reader named exactly, or the first one
//   connect_mykad(reader, reader_name)          an open shared connection (T0 or T1)
//   read_mykad_from_reader(reader, reader_name) read_mykad in one card session (Session.h)

#include <optional>
#include <string>

#include "card/Decode.h"
#include "card/MyKadData.h"
#include "pcsc/API.h"

namespace mykad {

/// Reads a whole card over an open shared connection. SOCSO and locality failures leave those
/// fields empty; any other MyKadError ends the read.
MyKadData read_mykad(pcsc::Connection& connection);

/// The first reader whose name equals `reader_name` exactly, or the first reader when the name is
/// none or empty. Raises "No smart card readers found. Plug in the ZR60X and try again." or
/// "Reader "{name}" not found. Available: {names}".
pcsc::Reader resolve_reader(const std::optional<std::string>& reader_name);

/// Connects to `reader` (or the one resolve_reader picks) in shared mode with T0 and T1.
/// Raises the connect error, or "Could not connect. Insert a MyKad and try again."
pcsc::Connection connect_mykad(const std::optional<pcsc::Reader>& reader,
                               const std::optional<std::string>& reader_name);

/// read_mykad inside with_card_session: one transaction, disconnected whether the read succeeded
/// or not.
MyKadData read_mykad_from_reader(const std::optional<pcsc::Reader>& reader = std::nullopt,
                                 const std::optional<std::string>& reader_name = std::nullopt);

}  // namespace mykad
