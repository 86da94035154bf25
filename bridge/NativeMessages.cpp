#include "bridge/NativeMessages.h"

#include <nlohmann/json.hpp>

namespace bridge {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view NULL_ID = "null";

std::string dump(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

NativeReply refuse(const std::string& id, int status, std::string message) {
    return {native_error(id, Refusal{status, std::move(message)})};
}

}  // namespace

std::string native_error(const std::string& id, const Refusal& refusal) {
    return "{\"id\":" + id + ",\"error\":" +
           dump(ordered_json{{"status", refusal.status}, {"message", refusal.message}}) + "}";
}

std::string native_answer(const std::string& id, const Answer& answer) {
    if (const auto* refusal = std::get_if<Refusal>(&answer)) {
        return native_error(id, *refusal);
    }
    return "{\"id\":" + id + ",\"ok\":" + std::get<std::string>(answer) + "}";
}

std::string event_message(const CardEvent& event) {
    return dump(ordered_json{{"event", event_name(event.kind)}, {"reader", event.reader}});
}

NativeRouter::NativeRouter(Policy policy, CardAccess& card)
    : policy_(std::move(policy)), card_(card) {}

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

    // Health says nothing about the card or its holder; every page may ask it.
    if (type == "health") {
        return NativeReply{native_answer(id, health_body(card_.service()))};
    }
    const auto origin_member = message.find("origin");
    const auto allowed = origin_member != message.end() && origin_member->is_string()
                             ? policy_.origins.find(origin_member->get<std::string>())
                             : policy_.origins.end();
    if (allowed == policy_.origins.end()) {
        return refuse(id, 403, "This origin is not allowed to use the card bridge.");
    }
    const std::string& who = allowed->first;
    if (type == "readers") {
        return NativeReply{native_answer(id, readers_body(card_.readers()))};
    }
    if (type == "watch") {
        return NativeWatch{id};
    }
    if (type != "read") {
        return refuse(id, 404,
                      "No such message type. The host answers \"health\", \"readers\", \"read\" "
                      "and \"watch\".");
    }
    // What is left is the read's body, as the bridge's POST /v1/read takes it.
    ordered_json body = ordered_json::object();
    for (const auto& [key, value] : message.items()) {
        if (key != "id" && key != "origin" && key != "type") {
            body[key] = value;
        }
    }
    auto query = read_query(dump(body), allowed->second, who);
    if (const auto* refusal = std::get_if<Refusal>(&query)) {
        return NativeReply{native_error(id, *refusal)};
    }
    return NativeRead{id, std::get<CardQuery>(std::move(query))};
}

std::string NativeRouter::answer_read(const NativeRead& job, const ReadResult& result) const {
    return native_answer(job.id, read_body(job.query, result));
}

}  // namespace bridge
