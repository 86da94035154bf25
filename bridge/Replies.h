#pragma once
// The bridge's answers, whatever carries them: who is asking (an allowed origin with its grant,
// or a local program), and for each kind of request the status and the JSON body. HTTP (the
// Handler) and any other channel to a page put their own framing around these.
//
//   Replies::caller(origin)              the allowed caller, or nothing for a refused origin
//   read_body(text)                      a request body as JSON, or its refusal
//   Replies::read_query(caller, body)    the card query a read body asks for, or its refusal
//   Replies::read_answer(query, result)  the answer once the card has answered
//   event_name(event), event_data(event) an event as a stream names it and its JSON
//   in_words(items)                      "a, b and c", as a 404 lists what a channel answers
//
// Each channel parses what it receives once, and no one parses a reply: a refusal carries its
// message beside its JSON. A read's record stays the text the card module wrote, so that its
// escapes (C1 controls as \u0080 to \u009f) are mykad's to the byte, which no JSON library
// writes.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "bridge/CardAccess.h"
#include "bridge/policy/Policy.h"

namespace bridge {

/// A status (HTTP's numbers, whatever the channel) and a JSON object as text; a refusal (any
/// status but 200) is {"error": message}, with the message beside it.
struct Reply {
    int status = 200;
    std::string json;
    std::string error;
};

/// Who asks: an allowed origin and its grant, or a local program (no origin), which may have
/// everything since it could run mykad just the same.
struct Caller {
    std::optional<std::string> origin;
    Grant grant;

    /// "https://clinic.example", or "local programs", as messages name the caller.
    std::string who() const;
};

class Replies {
  public:
    Replies(Policy policy, CardAccess& card);

    const Policy& policy() const { return policy_; }

    /// The caller for a request with `origin` (none: a local program); nothing when the origin
    /// is not allowed, which refused_origin() then replies.
    std::optional<Caller> caller(std::optional<std::string_view> origin) const;

    Reply health() const;
    Reply readers() const;
    /// The card query of a read's body (a JSON object of "reader", "fields", "photo"), checked
    /// against the caller's grant, or its refusal.
    tl::expected<CardQuery, Reply> read_query(const Caller& caller,
                                              const nlohmann::ordered_json& body) const;
    Reply read_answer(const CardQuery& query, const ReadResult& result) const;

  private:
    Policy policy_;
    CardAccess& card_;
};

/// The 409's message while the card is held by another read: the bridge and the host each read
/// one card at a time.
inline constexpr std::string_view READ_IN_PROGRESS =
    "Another read is in progress. Try again when it has finished.";

/// A 200 with `json`.
Reply ok_reply(std::string json);
/// "a", "a and b", "a, b and c".
std::string in_words(const std::vector<std::string>& items);
/// {"error": message} with its status.
Reply error_reply(int status, std::string_view message);
/// A request body as JSON (an empty body is an empty object), or the 400 for one that is not.
tl::expected<nlohmann::ordered_json, Reply> read_body(std::string_view text);
/// The 403 for an origin that is not allowed.
Reply refused_origin();

std::string_view event_name(const CardEvent& event);
std::string event_data(const CardEvent& event);

}  // namespace bridge
