/*
 * Answers JSON messages that arrive over the browser's native messaging channel. route parses the
 * payload, takes the id, looks the type up in MESSAGE_TYPES and checks the origin and any
 * surrounding page before calling the member function the table names. Health, readers and
 * refusals give a finished NativeReply, while watch and a valid read give work for the caller, and
 * answer_read completes a read under the same id. Text that does not parse yields a NativeFault,
 * as there is no id to answer. Grants and card calls sit behind replies_.
 */
#include "bridge/NativeMessages.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>

namespace bridge {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view NULL_ID = "null";

std::string dump(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

NativeReply refuse(const std::string& id, int status, const std::string& message) {
    return {native_error(id, status, message)};
}

}  // namespace

// Health says nothing about the card or its holder; every page may ask it.
const NativeRouter::MessageType NativeRouter::MESSAGE_TYPES[] = {
    {"health", Asker::AnyPage, &NativeRouter::health},
    {"readers", Asker::AllowedOrigin, &NativeRouter::readers},
    {"read", Asker::AllowedOrigin, &NativeRouter::read},
    {"watch", Asker::AllowedOrigin, &NativeRouter::watch},
};

// The id is joined in as raw JSON text, so it must already be a dumped integer or NULL_ID. Id 7
// with status 403 gives {"id":7,"error":{"status":403,"message":"..."}}.
std::string native_error(const std::string& id, int status, const std::string& message) {
    return "{\"id\":" + id + ",\"error\":" +
           dump(ordered_json{{"status", status}, {"message", message}}) + "}";
}

std::string native_answer(const std::string& id, const Reply& reply) {
    if (reply.status == 200) {
        return "{\"id\":" + id + ",\"ok\":" + reply.json + "}";
    }
    // reply.json is used for status 200 alone; any other status must bring its text in
    // reply.error.
    return native_error(id, reply.status, reply.error);
}

std::string event_message(const CardEvent& event) {
    return dump(ordered_json{{"event", event_name(event)}, {"reader", event.reader}});
}

NativeRouter::NativeRouter(Policy policy, CardAccess& card) : replies_(std::move(policy), card) {}

NativeRoute NativeRouter::route(std::string_view payload) const {
    ordered_json message;
    try {
        message = ordered_json::parse(payload);
    } catch (const ordered_json::exception& error) {  // parse_error, and out_of_range for 1e999
        // The error names a byte position only, never the message's content.
        return NativeFault{std::string("a message that is not valid JSON: ") + error.what()};
    }
    if (!message.is_object()) {
        return refuse(std::string(NULL_ID), 400,
                      "A message is a JSON object with \"id\", \"origin\" and \"type\".");
    }
    const auto id_member = message.find("id");
    // Strings, fractions and even 7.0 fail this test, and the answer then carries a null id
    // because there is no usable one to echo.
    if (id_member == message.end() || !id_member->is_number_integer()) {
        return refuse(std::string(NULL_ID), 400, "A message needs a whole number as its \"id\".");
    }
    const std::string id = id_member->dump();
    const auto type_member = message.find("type");

    // A missing, non-text or unknown type leaves this at the end of the table. That is reported
    // only after the origin check, so a page that is not allowed gets the origin refusal instead
    // of the list of types.
    const auto type = std::find_if(std::begin(MESSAGE_TYPES), std::end(MESSAGE_TYPES),
                                   [&](const MessageType& t) {
                                       return type_member != message.end() &&
                                              type_member->is_string() &&
                                              type_member->get_ref<const std::string&>() == t.name;
                                   });
    if (type != std::end(MESSAGE_TYPES) && type->asker == Asker::AnyPage) {
        return (this->*type->serve)(id, std::nullopt, message);
    }
    // Everything on this channel comes from a browser: a message without an origin is a page
    // that hides it, never a local program.
    const auto origin_member = message.find("origin");
    const std::optional<Caller> caller =
        origin_member != message.end() && origin_member->is_string()
            ? replies_.caller(origin_member->get_ref<const std::string&>())
            : std::nullopt;
    // A caller found without an origin is refused just like no caller at all.
    if (!caller || !caller->origin) {
        return NativeReply{native_answer(id, refused_origin())};
    }
    // A granted page in a frame of a page that is not could be read for by the page around it,
    // which steers the clerk's clicks: only where its grant allows any top-level page.
    if (const auto top = message.find("top"); top != message.end()) {
        const std::optional<Caller> top_caller =
            top->is_string() ? replies_.caller(top->get_ref<const std::string&>()) : std::nullopt;
        // Either an allowed surrounding page or a grant for any top is enough. A "top" that is not
        // text counts as not allowed, and without the member this check does not run.
        if (!(top_caller && top_caller->origin) &&
            caller->grant.frames != FrameGrant::AnyTop) {
            return refuse(id, 403,
                          "A page of " + *caller->origin + " inside a frame of " +
                              (top->is_string() ? top->get<std::string>() : std::string("a page")) +
                              ", which is not allowed, may not read the card. Its grant may say "
                              "\"frames\": true to allow any page around it.");
        }
    }
    if (type == std::end(MESSAGE_TYPES)) {
        std::string known;
        // Commas go between names and " and " before the last: "health", "readers", "read" and
        // "watch".
        for (std::size_t i = 0; i < std::size(MESSAGE_TYPES); ++i) {
            known += (i == 0                              ? ""
                      : i + 1 == std::size(MESSAGE_TYPES) ? " and "
                                                          : ", ") +
                     ("\"" + std::string(MESSAGE_TYPES[i].name) + "\"");
        }
        return refuse(id, 404, "No such message type. The host answers " + known + ".");
    }
    return (this->*type->serve)(id, caller, message);
}

NativeRoute NativeRouter::health(const std::string& id, const std::optional<Caller>&,
                                 const ordered_json&) const {
    return NativeReply{native_answer(id, replies_.health())};
}

NativeRoute NativeRouter::readers(const std::string& id, const std::optional<Caller>&,
                                  const ordered_json&) const {
    return NativeReply{native_answer(id, replies_.readers())};
}

NativeRoute NativeRouter::watch(const std::string& id, const std::optional<Caller>&,
                                const ordered_json&) const {
    return NativeWatch{id};
}

NativeRoute NativeRouter::read(const std::string& id, const std::optional<Caller>& caller,
                               const ordered_json& message) const {
    // What is left is the read's body, as the bridge's POST /v1/read takes it.
    ordered_json body = ordered_json::object();
    // Members other than the envelope's stay in the body, so a misspelt one reaches
    // replies_.read_query instead of being dropped unnoticed.
    for (const auto& [key, value] : message.items()) {
        if (key != "id" && key != "origin" && key != "top" && key != "type") {
            body[key] = value;
        }
    }
    // caller is dereferenced unchecked, which holds only while "read" is marked AllowedOrigin in
    // the table: an AnyPage type is served with no caller.
    auto query = replies_.read_query(*caller, body);
    if (!query) {
        return NativeReply{native_answer(id, query.error())};
    }
    return NativeRead{id, *std::move(query)};
}

std::string NativeRouter::answer_read(const NativeRead& job, const ReadResult& result) const {
    // The id and query come from the job, so the reply matches its request even when other
    // messages were answered meanwhile.
    return native_answer(job.id, replies_.read_answer(job.query, result));
}

}  // namespace bridge
