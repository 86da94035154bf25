/*
 * Turns request bodies into checked card queries, and card results into JSON text or a Refusal. On
 * the way in, read_query runs parse_query, which throws Refused at the first problem and otherwise
 * returns a query already held within the grant. On the way out, readers_body and read_body map a
 * CardFault through status_of and build text for a success. Nothing here keeps state between
 * calls, so read_body must be handed the query that led to its result.
 */
#include "bridge/Answers.h"

#include <algorithm>
#include <boost/beast/core/detail/base64.hpp>
#include <nlohmann/json.hpp>

#include "bridge/BridgeFields.h"
#include "tavrin/Version.h"

namespace bridge {
namespace {

using nlohmann::ordered_json;

constexpr int BAD_REQUEST = 400;
constexpr int FORBIDDEN = 403;

std::string dump(const ordered_json& value) {
    // Replace, not throw: a reader name is the only outside text here, and a garbled one should
    // still come back rather than end the request.
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
    namespace b64 = boost::beast::detail::base64;
    // Four characters for each started group of three bytes, padding included: 4 bytes need 8
    // characters. The buffer must have that size before encode writes into it, and resize then
    // keeps the length encode returns.
    std::string text(b64::encoded_size(bytes.size()), '\0');
    text.resize(b64::encode(text.data(), bytes.data(), bytes.size()));
    return text;
}

/// Thrown while reading a body; read_query turns it into its result.
struct Refused {
    Refusal refusal;
};

CardQuery parse_query(std::string_view body, const Grant& grant, const std::string& who) {
    ordered_json document = ordered_json::object();
    if (!body.empty()) {
        try {
            document = ordered_json::parse(body);
        } catch (const ordered_json::exception&) {  // parse_error, and out_of_range for 1e999
            throw Refused{{BAD_REQUEST, "The request body is not valid JSON."}};
        }
    }
    if (!document.is_object()) {
        throw Refused{{BAD_REQUEST,
                       "The request body must be a JSON object with \"reader\", \"fields\" or "
                       "\"photo\"."}};
    }
    CardQuery query;
    // Kept optional so that an absent member differs from an empty or false one: "fields": [] asks
    // for no field, while leaving "fields" out asks for every granted one.
    std::optional<std::vector<std::string>> asked;
    std::optional<bool> photo;
    for (const auto& [key, value] : document.items()) {
        if (key == "reader" && value.is_string()) {
            query.reader = value.get<std::string>();
        } else if (key == "fields" && value.is_array()) {
            asked.emplace();
            for (const ordered_json& field : value) {
                if (!field.is_string()) {
                    throw Refused{{BAD_REQUEST, "\"fields\" must be a list of field names."}};
                }
                asked->push_back(field.get<std::string>());
            }
        } else if (key == "photo" && value.is_boolean()) {
            photo = value.get<bool>();
        } else if (key == "reader" || key == "fields" || key == "photo") {
            // A known name lands here only when its type test above failed, so null is refused as
            // well rather than taken as absent.
            throw Refused{{BAD_REQUEST, "\"" + key +
                                            "\" has the wrong type: \"reader\" is a text, "
                                            "\"fields\" a list of field names, \"photo\" true or "
                                            "false."}};
        } else {
            throw Refused{{BAD_REQUEST, "Unknown member \"" + key +
                                            "\" in the request body (it may hold \"reader\", "
                                            "\"fields\" and \"photo\")."}};
        }
    }
    if (asked) {
        // Names are checked in full before grants, so one unknown name gives 400 even when an
        // ungranted name precedes it in the list. Past this loop each key in a 403 message is a
        // real field.
        for (const std::string& key : *asked) {
            if (!is_field(key)) {
                throw Refused{{BAD_REQUEST,
                               "Unknown field \"" + key + "\". Valid fields: " + valid_fields()}};
            }
        }
        for (const std::string& key : *asked) {
            if (!grant.fields.contains(key)) {
                throw Refused{
                    {FORBIDDEN, "The field \"" + key + "\" is not granted to " + who + "."}};
            }
        }
    }
    // Asked for, or (without "fields") every field granted; always in record order.
    for (const std::string& key : field_keys()) {
        // Walking field_keys() rather than the request sets the order and drops duplicates: a
        // request for the second key, the first and the second again yields first, second.
        const bool wanted = asked ? std::find(asked->begin(), asked->end(), key) != asked->end()
                                  : grant.fields.contains(key);
        if (wanted) {
            query.fields.push_back(key);
        }
    }
    // Only an explicit true can be refused: false and an absent member both pass here, whatever
    // the grant says.
    if (photo.value_or(false) && grant.photo != PhotoGrant::Granted) {
        throw Refused{{FORBIDDEN, "The photo is not granted to " + who + "."}};
    }
    // Without "photo" the answer carries it when granted, as it carries every granted field.
    query.photo =
        photo.value_or(grant.photo == PhotoGrant::Granted) ? PhotoChoice::Read : PhotoChoice::Skip;
    return query;
}

}  // namespace

std::variant<CardQuery, Refusal> read_query(std::string_view body, const Grant& grant,
                                            const std::string& who) {
    try {
        return parse_query(body, grant, who);
    } catch (Refused& refused) {
        return std::move(refused.refusal);
    }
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
    // Reached only by a value outside the enumerators; with no default label, compilers can warn
    // when a new Kind lacks a case.
    return 500;
}

std::string health_body(ServiceState service) {
    return dump(ordered_json{{"version", tavrin::VERSION},
                             {"pcsc", service == ServiceState::Ok ? "ok" : "unavailable"}});
}

Answer readers_body(const ReadersResult& result) {
    if (const auto* fault = std::get_if<CardFault>(&result)) {
        return Refusal{status_of(fault->kind), fault->message};
    }
    ordered_json list = ordered_json::array();
    for (const ReaderInfo& reader : std::get<std::vector<ReaderInfo>>(result)) {
        list.push_back({{"name", reader.name}, {"card", reader.card == CardPresence::Present}});
    }
    return dump(ordered_json{{"readers", list}});
}

Answer read_body(const CardQuery& query, const ReadResult& result) {
    if (const auto* fault = std::get_if<CardFault>(&result)) {
        return Refusal{status_of(fault->kind), fault->message};
    }
    const auto& record = std::get<CardRecord>(result);
    // The name is quoted and escaped by dump, while record_json goes in unparsed and so must be a
    // complete JSON value itself. The parentheses matter: braces would make a one-element array of
    // the name.
    std::string body =
        "{\"reader\":" + dump(ordered_json(record.reader)) + ",\"record\":" + record.record_json;
    // Both conditions count: a photo that was asked for but is absent from the record leaves the
    // member out instead of sending null. Base64 text holds no character that JSON must escape, so
    // it is appended directly.
    if (query.photo == PhotoChoice::Read && record.photo_jpeg) {
        body += ",\"photo\":\"data:image/jpeg;base64," + base64(*record.photo_jpeg) + "\"";
    }
    body += "}";
    return body;
}

std::string_view event_name(CardEvent::Kind kind) {
    switch (kind) {
        case CardEvent::Kind::ReaderAdded:
            return "reader-added";
        case CardEvent::Kind::ReaderRemoved:
            return "reader-removed";
        case CardEvent::Kind::CardInserted:
            return "card-inserted";
        case CardEvent::Kind::CardRemoved:
            return "card-removed";
    }
    return "";
}

std::string event_data(const CardEvent& event) {
    return dump(ordered_json{{"reader", event.reader}});
}

std::string error_body(const std::string& message) {
    return dump(ordered_json{{"error", message}});
}

}  // namespace bridge
