#include "bridge/native/NativeMessages.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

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

/// Who may ask a type: any page (health says nothing about the card or its holder), or only a
/// granted page, in a page around it that its grant allows.
enum class Asks { AnyPage, GrantedPage };

/// One type's answer; `caller` is null for a type any page may ask.
using Serve = NativeRoute (*)(const Replies& replies, const std::string& id, const Caller* caller,
                              const ordered_json& message);

NativeRoute health(const Replies& replies, const std::string& id, const Caller*,
                   const ordered_json&) {
    return NativeReply{native_answer(id, replies.health())};
}

NativeRoute readers(const Replies& replies, const std::string& id, const Caller*,
                    const ordered_json&) {
    return NativeReply{native_answer(id, replies.readers())};
}

NativeRoute watch(const Replies&, const std::string& id, const Caller*, const ordered_json&) {
    return NativeWatch{id};
}

NativeRoute read(const Replies& replies, const std::string& id, const Caller* caller,
                 const ordered_json& message) {
    // What is left is the read's body, as the bridge's POST /v1/read takes it.
    ordered_json body = ordered_json::object();
    for (const auto& [key, value] : message.items()) {
        if (key != "id" && key != "origin" && key != "top" && key != "type") {
            body[key] = value;
        }
    }
    auto query = replies.read_query(*caller, body);
    if (!query) {
        return NativeReply{native_answer(id, query.error())};
    }
    return NativeRead{id, *std::move(query)};
}

/// The message types, like the HTTP side's endpoint table: a new type is one row.
struct NativeType {
    std::string_view name;
    Asks asks;
    Serve serve;
};
constexpr NativeType NATIVE_TYPES[] = {
    {"health", Asks::AnyPage, &health},
    {"readers", Asks::GrantedPage, &readers},
    {"read", Asks::GrantedPage, &read},
    {"watch", Asks::GrantedPage, &watch},
};

}  // namespace

std::string native_error(const std::string& id, int status, const std::string& message) {
    return "{\"id\":" + id + ",\"error\":" +
           dump(ordered_json{{"status", status}, {"message", message}}) + "}";
}

std::string native_answer(const std::string& id, const Reply& reply) {
    if (reply.status == 200) {
        return "{\"id\":" + id + ",\"ok\":" + reply.json + "}";
    }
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
    if (id_member == message.end() || !id_member->is_number_integer()) {
        return refuse(std::string(NULL_ID), 400, "A message needs a whole number as its \"id\".");
    }
    const std::string id = id_member->dump();
    const auto type_member = message.find("type");
    const std::string type = type_member != message.end() && type_member->is_string()
                                 ? type_member->get<std::string>()
                                 : std::string();
    const auto known =
        std::find_if(std::begin(NATIVE_TYPES), std::end(NATIVE_TYPES),
                     [&](const NativeType& each) { return each.name == type; });
    if (known != std::end(NATIVE_TYPES) && known->asks == Asks::AnyPage) {
        return known->serve(replies_, id, nullptr, message);
    }
    // Everything on this channel comes from a browser: a message without an origin is a page
    // that hides it, never a local program.
    const auto origin_member = message.find("origin");
    const std::optional<Caller> caller =
        origin_member != message.end() && origin_member->is_string()
            ? replies_.caller(origin_member->get_ref<const std::string&>())
            : std::nullopt;
    if (!caller || !caller->origin) {
        return NativeReply{native_answer(id, refused_origin())};
    }
    // A granted page in a frame of a page that is not could be read for by the page around it,
    // which steers the clerk's clicks: only where its grant allows any top-level page.
    if (const auto top = message.find("top"); top != message.end()) {
        const std::optional<Caller> top_caller =
            top->is_string() ? replies_.caller(top->get_ref<const std::string&>()) : std::nullopt;
        if (!(top_caller && top_caller->origin) &&
            caller->grant.frames != FrameGrant::AnyTop) {
            return refuse(id, 403,
                          "A page of " + *caller->origin + " inside a frame of " +
                              (top->is_string() ? top->get<std::string>() : std::string("a page")) +
                              ", which is not allowed, may not read the card. Its grant may say "
                              "\"frames\": true to allow any page around it.");
        }
    }
    if (known == std::end(NATIVE_TYPES)) {
        std::vector<std::string> names;
        for (const NativeType& each : NATIVE_TYPES) {
            names.push_back("\"" + std::string(each.name) + "\"");
        }
        return refuse(id, 404, "No such message type. The host answers " + in_words(names) + ".");
    }
    return known->serve(replies_, id, &*caller, message);
}

std::string NativeRouter::answer_read(const NativeRead& job, const ReadResult& result) const {
    return native_answer(job.id, replies_.read_answer(job.query, result));
}

}  // namespace bridge
