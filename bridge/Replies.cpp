#include "bridge/Replies.h"

#include <algorithm>
#include <boost/beast/core/detail/base64.hpp>
#include <nlohmann/json.hpp>

#include "bridge/BridgeFields.h"
#include "card/ReadRequest.h"
#include "tavrin/Version.h"

namespace bridge {
namespace {

using nlohmann::ordered_json;

constexpr int OK = 200;
constexpr int BAD_REQUEST = 400;
constexpr int FORBIDDEN = 403;

std::string dump(const ordered_json& value) {
    // Replace, not throw: a reader name is the only outside text here, and a garbled one should
    // still come back rather than end the request.
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
    namespace b64 = boost::beast::detail::base64;
    std::string text(b64::encoded_size(bytes.size()), '\0');
    text.resize(b64::encode(text.data(), bytes.data(), bytes.size()));
    return text;
}

int status_of(CardFault::Kind kind) {
    switch (kind) {
        case CardFault::Kind::NoReader:
            return 404;
        case CardFault::Kind::Busy:
            return 409;
        case CardFault::Kind::Refused:
            return 422;
        case CardFault::Kind::Unavailable:
            return 503;
    }
    return 500;
}

/// Thrown while reading a request body; read_query() turns it into its reply.
struct Refusal {
    int status;
    std::string message;
};

std::vector<std::string> asked_fields(const ordered_json& value) {
    std::vector<std::string> asked;
    for (const ordered_json& field : value) {
        if (!field.is_string()) {
            throw Refusal{BAD_REQUEST, "\"fields\" must be a list of field names."};
        }
        asked.push_back(field.get<std::string>());
    }
    return asked;
}

/// The query a read body asks for, checked against the caller's grant.
CardQuery parse_query(std::string_view body, const Caller& caller) {
    ordered_json document = ordered_json::object();
    if (!body.empty()) {
        try {
            document = ordered_json::parse(body);
        } catch (const ordered_json::exception&) {  // parse_error, and out_of_range for 1e999
            throw Refusal{BAD_REQUEST, "The request body is not valid JSON."};
        }
    }
    if (!document.is_object()) {
        throw Refusal{BAD_REQUEST,
                      "The request body must be a JSON object with \"reader\", \"fields\" or "
                      "\"photo\"."};
    }
    CardQuery query;
    std::optional<std::vector<std::string>> asked;
    std::optional<bool> photo;
    for (const auto& [key, value] : document.items()) {
        if (key == "reader" && value.is_string()) {
            query.reader = value.get<std::string>();
        } else if (key == "fields" && value.is_array()) {
            asked = asked_fields(value);
        } else if (key == "photo" && value.is_boolean()) {
            photo = value.get<bool>();
        } else if (key == "reader" || key == "fields" || key == "photo") {
            throw Refusal{BAD_REQUEST, "\"" + key +
                                           "\" has the wrong type: \"reader\" is a text, "
                                           "\"fields\" a list of field names, \"photo\" true or "
                                           "false."};
        } else {
            throw Refusal{BAD_REQUEST, "Unknown member \"" + key +
                                           "\" in the request body (it may hold \"reader\", "
                                           "\"fields\" and \"photo\")."};
        }
    }
    if (asked) {
        for (const std::string& key : *asked) {
            if (!is_field(key)) {
                throw Refusal{BAD_REQUEST, "Unknown field \"" + key +
                                               "\". Valid fields: " + mykad::valid_keys()};
            }
        }
        for (const std::string& key : *asked) {
            if (!caller.grant.fields.contains(key)) {
                throw Refusal{FORBIDDEN,
                              "The field \"" + key + "\" is not granted to " + caller.who() + "."};
            }
        }
    }
    // Asked for, or (without "fields") every field granted; always in record order.
    for (const std::string& key : field_keys()) {
        const bool wanted = asked ? std::find(asked->begin(), asked->end(), key) != asked->end()
                                  : caller.grant.fields.contains(key);
        if (wanted) {
            query.fields.push_back(key);
        }
    }
    // The most sensitive item, and most of a read's time: only when asked for.
    if (photo.value_or(false)) {
        if (caller.grant.photo != PhotoGrant::Granted) {
            throw Refusal{FORBIDDEN, "The photo is not granted to " + caller.who() + "."};
        }
        query.photo = PhotoChoice::Read;
    }
    return query;
}

}  // namespace

std::string Caller::who() const {
    return origin.value_or("local programs");
}

Reply error_reply(int status, std::string_view message) {
    return {status, dump(ordered_json{{"error", message}})};
}

Reply refused_origin() {
    return error_reply(FORBIDDEN, "This origin is not allowed to use the card bridge.");
}

std::string_view event_name(const CardEvent& event) {
    switch (event.kind) {
        case CardEvent::Kind::ReaderAdded:
            return "reader-added";
        case CardEvent::Kind::ReaderRemoved:
            return "reader-removed";
        case CardEvent::Kind::CardInserted:
            return "card-inserted";
        case CardEvent::Kind::CardRemoved:
            return "card-removed";
    }
    return "unknown";
}

std::string event_data(const CardEvent& event) {
    return dump(ordered_json{{"reader", event.reader}});
}

Replies::Replies(Policy policy, CardAccess& card) : policy_(std::move(policy)), card_(card) {}

std::optional<Caller> Replies::caller(std::optional<std::string_view> origin) const {
    if (!origin) {
        return Caller{std::nullopt, full_grant()};
    }
    const auto allowed = policy_.origins.find(*origin);
    if (allowed == policy_.origins.end()) {
        return std::nullopt;
    }
    return Caller{allowed->first, allowed->second};
}

Reply Replies::answer(const Caller& caller, RequestKind kind, std::string_view body) const {
    switch (kind) {
        case RequestKind::Health:
            return health();
        case RequestKind::Readers:
            return readers();
        case RequestKind::Read: {
            auto query = read_query(caller, body);
            if (const auto* refusal = std::get_if<Reply>(&query)) {
                return *refusal;
            }
            const auto& asked = std::get<CardQuery>(query);
            return read_answer(asked, card_.read(asked));
        }
        case RequestKind::Events:
            break;
    }
    return error_reply(BAD_REQUEST, "Events come as a stream, not as one answer.");
}

Reply Replies::health() const {
    const bool ok = card_.service() == ServiceState::Ok;
    return {OK,
            dump(ordered_json{{"version", tavrin::VERSION}, {"pcsc", ok ? "ok" : "unavailable"}})};
}

Reply Replies::readers() const {
    const ReadersResult result = card_.readers();
    if (const auto* fault = std::get_if<CardFault>(&result)) {
        return error_reply(status_of(fault->kind), fault->message);
    }
    ordered_json list = ordered_json::array();
    for (const ReaderInfo& reader : std::get<std::vector<ReaderInfo>>(result)) {
        list.push_back({{"name", reader.name}, {"card", reader.card == CardPresence::Present}});
    }
    return {OK, dump(ordered_json{{"readers", list}})};
}

std::variant<CardQuery, Reply> Replies::read_query(const Caller& caller,
                                                   std::string_view body) const {
    try {
        return parse_query(body, caller);
    } catch (const Refusal& refusal) {
        return error_reply(refusal.status, refusal.message);
    }
}

Reply Replies::read_answer(const CardQuery& query, const ReadResult& result) const {
    if (const auto* fault = std::get_if<CardFault>(&result)) {
        return error_reply(status_of(fault->kind), fault->message);
    }
    const auto& record = std::get<CardRecord>(result);
    // The record is spliced in as the card module wrote it, so its keys, order and escaping
    // are exactly mykad's.
    std::string body =
        "{\"reader\":" + dump(ordered_json(record.reader)) + ",\"record\":" + record.record_json;
    if (query.photo == PhotoChoice::Read && record.photo_jpeg) {
        body += ",\"photo\":\"data:image/jpeg;base64," + base64(*record.photo_jpeg) + "\"";
    }
    body += "}";
    return {OK, std::move(body)};
}

}  // namespace bridge
