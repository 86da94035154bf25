#pragma once
// One native message in, one decision out, mirroring the Handler of the HTTP side: who is asking
// (the origin the extension took from the browser), what they may have (the same grants), and
// which question it is. Pure apart from the card calls of "health" and "readers"; the host runs
// reads and the watch, which outlast one message.
//
//   {"id": N, "origin": "https://clinic.example", "top"?: "https://portal.example",
//    "type": "health" | "readers" | "read" | "watch", "reader"?, "fields"?, "photo"?}
//   "top" is the origin of the tab's top-level page, which the extension adds for a page in a
//   frame; such a page is answered only when "top" is granted too, or its own grant says
//   "frames": true. A message without "top" comes from a top-level page.
//   -> {"id": N, "ok": {...the bridge's answer...}}
//   |  {"id": N, "error": {"status": 403, "message": "...the bridge's message..."}}
//   events after "watch": {"event": "card-inserted", "reader": "..."}
//
//   route(payload)              a finished reply, a read to run, the watch, or a fatal fault
//   answer_read(job, result)    the reply to a read once the card has answered
//   event_message(event)        one event as the host pushes it

#include <string>
#include <string_view>
#include <variant>

#include "bridge/CardAccess.h"
#include "bridge/Replies.h"
#include "bridge/policy/Policy.h"

namespace bridge {

struct NativeReply {
    std::string json;
};
struct NativeRead {
    std::string id;  // the message's id as JSON text, echoed in the reply
    CardQuery query;
};
struct NativeWatch {
    std::string id;
};
/// Input that is not JSON at all: the host ends, since the channel can no longer be trusted.
struct NativeFault {
    std::string why;
};

using NativeRoute = std::variant<NativeReply, NativeRead, NativeWatch, NativeFault>;

class NativeRouter {
  public:
    NativeRouter(Policy policy, CardAccess& card);

    NativeRoute route(std::string_view payload) const;
    std::string answer_read(const NativeRead& job, const ReadResult& result) const;

  private:
    Replies replies_;
};

/// {"id": id, "ok": body} for a reply of status 200, else {"id": id, "error": {"status": ...,
/// "message": ...}} with the reply's status and message.
std::string native_answer(const std::string& id, const Reply& reply);
std::string native_error(const std::string& id, int status, const std::string& message);
std::string event_message(const CardEvent& event);

}  // namespace bridge
