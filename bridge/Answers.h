#pragma once
// What the card gives a web page, whatever carries the question: the loopback HTTP server and
// the native messaging host ask here, so both give the same JSON, the same statuses and the same
// messages. Statuses are HTTP's numbers on both channels.
//
//   read_query(body, grant, who)    the read a body asks for, checked against the grant
//   health_body(service)            {"version": "...", "pcsc": "ok" | "unavailable"}
//   readers_body(result)            {"readers": [{"name": "...", "card": true}, ...]}
//   read_body(query, result)        {"reader": "...", "record": {...}, "photo"?: "data:..."}
//   event_name(kind), event_data(e) "card-inserted", ... and {"reader": "..."}

#include <string>
#include <string_view>
#include <variant>

#include "bridge/CardAccess.h"
#include "bridge/Policy.h"

namespace bridge {

/// An answer that is not the one asked for: the HTTP status and the message for the page.
struct Refusal {
    int status;
    std::string message;
};

/// An answer's JSON text, or why there is none.
using Answer = std::variant<std::string, Refusal>;

/// The read a body asks for ("reader", "fields", "photo"; empty text: every granted field, and
/// the photo when granted), or 400 for a malformed body and 403 for what `grant` does not hold.
/// `who` names the asker in the 403 messages.
std::variant<CardQuery, Refusal> read_query(std::string_view body, const Grant& grant,
                                            const std::string& who);

std::string health_body(ServiceState service);
Answer readers_body(const ReadersResult& result);
/// The record is spliced in as the card module wrote it, so its keys, order and escaping are
/// exactly mykad's.
Answer read_body(const CardQuery& query, const ReadResult& result);

/// The status a card fault is answered with.
int status_of(CardFault::Kind kind);

std::string_view event_name(CardEvent::Kind kind);
std::string event_data(const CardEvent& event);

/// {"error": message}, the bridge's error body.
std::string error_body(const std::string& message);

}  // namespace bridge
