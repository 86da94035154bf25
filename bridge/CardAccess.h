#pragma once
// What the bridge needs from the card side, and nothing more: the HTTP side and its tests talk
// to this interface only.
//
//   service()          whether the PC/SC service answers
//   readers()          the readers in list order, each with whether a card is in it
//   read(query)        the fields asked for (only the files that hold them are read), the photo
//   wait_events(t)     reader and card changes since the last call, or none after `t`
//   cancel()           ends a wait_events() from another thread

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "card/ReadRequest.h"

namespace bridge {

enum class ServiceState { Ok, Unavailable };
enum class CardPresence { Absent, Present };
using mykad::PhotoChoice;  // Read or Skip, as the card module asks for it

struct ReaderInfo {
    std::string name;
    CardPresence card = CardPresence::Absent;
};

/// What one read asks for: a reader (none: the first), the fields, the photo.
struct CardQuery {
    std::optional<std::string> reader;
    mykad::FieldSet fields;
    PhotoChoice photo = PhotoChoice::Skip;
};

/// A successful read: the reader used, the record's JSON text (compact, in record order, only
/// the fields asked for) and the photo's JPEG bytes when it was asked for.
struct CardRecord {
    std::string reader;
    std::string record_json;
    std::optional<std::vector<std::uint8_t>> photo_jpeg;
};

/// Why the card side could not answer, with the card module's own message.
struct CardFault {
    enum class Kind {
        NoReader,     // no reader at all, or none of that name
        Busy,         // another program holds the card
        Refused,      // no card, or the card refused a command
        Unavailable,  // the PC/SC service does not answer
    };
    Kind kind;
    std::string message;
};

struct CardEvent {
    enum class Kind { ReaderAdded, ReaderRemoved, CardInserted, CardRemoved };
    Kind kind;
    std::string reader;
};

using ReadersResult = tl::expected<std::vector<ReaderInfo>, CardFault>;
using ReadResult = tl::expected<CardRecord, CardFault>;

/// The failure side of a ReadersResult or ReadResult, for `return refuse(kind, message);`.
inline tl::unexpected<CardFault> refuse(CardFault::Kind kind, std::string message) {
    return tl::unexpected<CardFault>(CardFault{kind, std::move(message)});
}

class CardAccess {
  public:
    virtual ~CardAccess() = default;
    virtual ServiceState service() = 0;
    virtual ReadersResult readers() = 0;
    /// Blocks for the whole card exchange; called from one thread at a time.
    virtual ReadResult read(const CardQuery& query) = 0;
    /// Blocks until there are events, `timeout` passes or cancel() is called.
    virtual std::vector<CardEvent> wait_events(std::chrono::milliseconds timeout) = 0;
    virtual void cancel() = 0;
};

}  // namespace bridge
