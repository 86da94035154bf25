#pragma once
// The card read and the reader choice around it.
//
//   read_card(connection, request, observer)     select, read the files the request needs, decode
//   read_card_from_reader(name, request, obs.)   read_card in one card session (Session.h): the
//                                                readers listed and the card read on one context
//   read_card_from_reader(reader, request, obs.) the same on a reader already chosen (no listing)
//   read_card_from_chosen_reader(name, ...)      read_card_from_reader by name, and the reader used
//   read_mykad(connection)                       read_card of the whole card -> MyKadData
//   read_mykad_from_reader(reader, reader_name)  read_mykad in one card session (Session.h)
//   connect_mykad(reader, reader_name)           an open shared connection (T0 or T1)
//
// The reader choice itself (choose_reader) is ReaderChoice.h.
//
// A read's observer hears its progress in bytes and gets the record after each file.

#include <optional>
#include <string>

#include "card/Decode.h"
#include "card/Fields.h"
#include "card/MyKadData.h"
#include "card/ReadRequest.h"
#include "card/ReaderChoice.h"  // IWYU pragma: export
#include "pcsc/Connections.h"
#include "pcsc/Reader.h"

namespace mykad {

/// How far a read has come, in bytes of file content: in the file being read and overall.
struct ReadProgress {
    JpnFile file;
    long file_done, file_total;
    long done, total;  // over every file the read takes
    bool operator==(const ReadProgress&) const = default;
};

/// Hears a read as it goes, on the reading thread. Its calls must not throw.
class ReadObserver {
  public:
    virtual ~ReadObserver() = default;
    /// At the start of each file and after every chunk of it.
    virtual void on_progress(const ReadProgress& /*progress*/) {}
    /// After each file the read takes, once it is decoded: the record so far. A SOCSO or
    /// locality file whose read failed comes here too, its field empty.
    virtual void on_file(JpnFile /*file*/, const MyKadData& /*so_far*/) {}
};

/// A finished read: the record, and why SOCSO or locality is empty when reading its file failed.
struct CardRead {
    MyKadData data;
    /// The MyKadError text of the failed SOCSO read; none when it was read (even if blank) or
    /// not asked for.
    std::optional<std::string> socso_error;
    /// Likewise for the locality file.
    std::optional<std::string> locality_error;
    bool operator==(const CardRead&) const = default;
};

/// Selects the JPN application and reads, in the request's order, only the files it needs.
/// The record holds the fields asked for (and the photo when asked); every other field is empty.
/// SOCSO and locality failures leave those fields empty and are told in CardRead; any other
/// MyKadError ends the read.
CardRead read_card(pcsc::SharedConnection& connection, const ReadRequest& request,
                   ReadObserver* observer = nullptr);

/// read_card on the reader named exactly (or the first one), connected and disconnected around
/// it on every path. The listing and the read share one PC/SC context.
CardRead read_card_from_reader(const std::optional<std::string>& reader_name,
                               const ReadRequest& request, ReadObserver* observer = nullptr);

/// A read by reader name, with the reader the name led to.
struct ChosenRead {
    pcsc::Reader reader;
    CardRead read;
};

/// read_card_from_reader(reader_name, ...), for a caller that must say which reader it read:
/// the listing, the choice and the read still share one PC/SC context.
ChosenRead read_card_from_chosen_reader(const std::optional<std::string>& reader_name,
                                        const ReadRequest& request,
                                        ReadObserver* observer = nullptr);

/// read_card on `reader`, for a caller that has chosen it already: no listing.
CardRead read_card_from_reader(const pcsc::Reader& reader, const ReadRequest& request,
                               ReadObserver* observer = nullptr);

/// Reads a whole card over an open shared connection. SOCSO and locality failures leave those
/// fields empty; any other MyKadError ends the read.
MyKadData read_mykad(pcsc::SharedConnection& connection);

/// Connects to `reader` (or the one choose_reader picks, on the same context) in shared mode
/// with T0 and T1. Raises the connect error of connect_error (Session.h).
pcsc::SharedConnection connect_mykad(const std::optional<pcsc::Reader>& reader,
                                     const std::optional<std::string>& reader_name);

/// read_mykad inside with_card_session: one transaction, disconnected whether the read succeeded
/// or not.
MyKadData read_mykad_from_reader(const std::optional<pcsc::Reader>& reader = std::nullopt,
                                 const std::optional<std::string>& reader_name = std::nullopt);

}  // namespace mykad
