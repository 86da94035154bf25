// The native messaging host's framing and messages over arbitrary bytes.
//
// Input: what the browser would write to the host's standard input. It is cut into messages by
// the host's own framing (length in native order, then the JSON) until the input ends or turns
// to garbage; each message goes to the NativeRouter, whose decision is checked: a reply is one
// JSON object with the id (or null) and either "ok" or an error with a status the bridge
// documents; a fault only for text that is not JSON; a read only for a listed origin and within
// its grant; and a framed answer never over the browser's limit. The card side is an in-memory
// stand-in: what is fuzzed here is everything in front of it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "bridge/native/NativeFraming.h"
#include "bridge/native/NativeMessages.h"
#include "tests/bridge/FieldSets.h"
#include "tests/fuzz/checks.h"
#include "tests/fuzz/stand_in_card.h"

namespace {

using fuzz::require;
using nlohmann::json;

constexpr const char* CLINIC = "https://clinic.example";

using fuzz::StandInCard;

bridge::Policy policy() {
    bridge::Policy policy;
    policy.origins[CLINIC] = bridge::Grant{bridge::fields_of({"name", "nric"}), bridge::PhotoGrant::Refused};
    policy.origins["http://localhost:8000"] = bridge::full_grant();
    return policy;
}

void check_reply(const std::string& text, const json& message) {
    static const std::set<int> statuses{400, 403, 404, 409, 422, 500, 503};
    require(bridge::frame(text).has_value(), "an answer fits the browser's limit");
    const json reply = json::parse(text, nullptr, false);
    require(!reply.is_discarded() && reply.is_object(), "every reply is a JSON object");
    require(reply.contains("id"), "every reply names its message");
    if (message.is_object() && message.contains("id") && message["id"].is_number_integer()) {
        require(reply["id"] == message["id"], "the reply carries the message's id");
    } else {
        require(reply["id"].is_null(), "a message without an id gets a null one");
    }
    require(reply.contains("ok") != reply.contains("error"), "ok or error, never both");
    if (reply.contains("error")) {
        require(reply["error"]["status"].is_number_integer() &&
                    statuses.contains(reply["error"]["status"].get<int>()),
                "a status the bridge documents");
        require(reply["error"]["message"].is_string(), "every error says why");
    } else if (!message.is_object() || message.value("type", json()) != "health") {
        require(message.is_object() && message.contains("origin") &&
                    message["origin"].is_string() &&
                    policy().origins.contains(message["origin"].get<std::string>()),
                "only health answers an origin that is not listed");
    }
}

void fuzz_message(const bridge::NativeRouter& router, StandInCard& card,
                  const std::string& payload) {
    const json message = json::parse(payload, nullptr, false);
    const bridge::NativeRoute route = router.route(payload);
    if (std::holds_alternative<bridge::NativeFault>(route)) {
        require(message.is_discarded(), "only text that is not JSON ends the host");
        return;
    }
    require(!message.is_discarded(), "text that is not JSON ends the host");
    if (const auto* reply = std::get_if<bridge::NativeReply>(&route)) {
        return check_reply(reply->json, message);
    }
    const std::string origin = message.value("origin", json("")).get<std::string>();
    require(policy().origins.contains(origin), "reads and watches only for listed origins");
    if (const auto* job = std::get_if<bridge::NativeRead>(&route)) {
        require(message["type"] == "read", "reads come only from \"read\"");
        if (origin == CLINIC) {
            for (const std::string_view key : job->query.fields.keys()) {
                require(key == "name" || key == "nric", "a read stays within the grant");
            }
            require(job->query.photo == bridge::PhotoChoice::Skip, "no photo without a grant");
        }
        check_reply(router.answer_read(*job, card.read(job->query)), message);
        return;
    }
    require(message["type"] == "watch", "a watch comes only from \"watch\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    const bridge::ReadBytes read = [&](char* into, std::size_t wanted) {
        const std::size_t n = std::min(wanted, size - at);
        std::memcpy(into, data + at, n);
        at += n;
        return n;
    };
    StandInCard card;
    const bridge::NativeRouter router(policy(), card);
    for (;;) {
        bridge::Frame frame = bridge::read_frame(read);
        if (auto* payload = std::get_if<std::string>(&frame)) {
            require(payload->size() >= 1 && payload->size() <= bridge::MAX_INBOUND,
                    "a message within the inbound limit");
            fuzz_message(router, card, *payload);
            continue;
        }
        if (const auto* fault = std::get_if<bridge::FrameFault>(&frame)) {
            require(!fault->why.empty(), "garbage is told for the log");
        } else {
            require(at == size, "the input ends only at its end");
        }
        return 0;
    }
}
