/*
 * Turns requests and card results into a status with JSON text, without touching any transport. A
 * request first gets its Caller from the origin; its body then goes through read_body and
 * read_query to become a CardQuery, and once the card has been read, read_answer builds the reply
 * from that same query and the result. Refusals inside the body parsing travel as a thrown Refusal
 * and leave as a Reply. Replies holds the policy and a reference to the card, and its methods
 * change neither member.
 */
#include "bridge/Replies.h"

#include <boost/beast/core/detail/base64.hpp>
#include <nlohmann/json.hpp>

#include "card/Fields.h"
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

// The text is sized for the padded length first, then cut to the count that encode reports as
// written: 4 bytes give 8 characters.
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
    // Reached only by a value outside the enumerators; having no default label lets a compiler
    // warn when a new kind is not handled above.
    return 500;
}

/// Thrown while reading a request body; read_query() turns it into its reply.
struct Refusal {
    int status;
    std::string message;
};

/// The fields a read's "fields" names: every name a field, each granted to the caller (the
/// unknown names are told before the refused ones, each in the list's order).
mykad::FieldSet asked_fields(const ordered_json& value, const Caller& caller) {
    std::vector<const mykad::FieldSpec*> asked;
    for (const ordered_json& field : value) {
        // Must come before get_ref, which throws a JSON type error on a non-string; read_query
        // catches only Refusal, so that error would escape it.
        if (!field.is_string()) {
            throw Refusal{BAD_REQUEST, "\"fields\" must be a list of field names."};
        }
        const std::string& key = field.get_ref<const std::string&>();
        const mykad::FieldSpec* spec = mykad::find_field(key);
        if (spec == nullptr) {
            throw Refusal{BAD_REQUEST,
                          "Unknown field \"" + key + "\". Valid fields: " + mykad::valid_keys()};
        }
        asked.push_back(spec);
    }
    // An empty list passes both loops and yields an empty set, so "fields": [] asks for no fields,
    // unlike a body without "fields".
    mykad::FieldSet fields;
    for (const mykad::FieldSpec* spec : asked) {
        if (!caller.grant.fields.contains(*spec)) {
            throw Refusal{FORBIDDEN, "The field \"" + std::string(spec->key) +
                                         "\" is not granted to " + caller.who() + "."};
        }
        fields.insert(*spec);
    }
    return fields;
}

/// The query a read body asks for, checked against the caller's grant.
CardQuery parse_query(const ordered_json& document, const Caller& caller) {
    if (!document.is_object()) {
        throw Refusal{BAD_REQUEST,
                      "The request body must be a JSON object with \"reader\", \"fields\" or "
                      "\"photo\"."};
    }
    CardQuery query;
    // Without "fields", every field granted.
    query.fields = caller.grant.fields;
    // Held back until the loop ends, so a wrong type or unknown member anywhere in the body is
    // reported before a photo that is not granted.
    std::optional<bool> photo;
    for (const auto& [key, value] : document.items()) {
        if (key == "reader" && value.is_string()) {
            query.reader = value.get<std::string>();
        } else if (key == "fields" && value.is_array()) {
            query.fields = asked_fields(value, caller);
        } else if (key == "photo" && value.is_boolean()) {
            // The branches above also test the type, so a known name gets past them only with the
            // wrong type, as in "photo": 1, and the next branch can word that apart from an
            // unknown name.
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
    // The most sensitive item, and most of a read's time: only when asked for.
    if (photo.value_or(false)) {
        // Checked only when the photo is asked for: a caller without the photo grant may still
        // send "photo": false.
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

Reply ok_reply(std::string json) {
    return {OK, std::move(json), std::string()};
}

std::string in_words(const std::vector<std::string>& items) {
    std::string words;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The first item is tested before the last, so a single item gets no joining word. For a,
        // b, c the prefixes are nothing, a comma and " and "; an empty list gives an empty text.
        words += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return words;
}

// The JSON copy has invalid UTF-8 replaced by dump, while the plain copy beside it keeps the bytes
// of the message as given.
Reply error_reply(int status, std::string_view message) {
    return {status, dump(ordered_json{{"error", message}}), std::string(message)};
}

tl::expected<ordered_json, Reply> read_body(std::string_view text) {
    // Only a body of zero length counts as empty; one of blanks goes to the parser and is refused.
    // The empty object then makes read_query ask for every granted field, with no photo.
    if (text.empty()) {
        return ordered_json::object();
    }
    try {
        return ordered_json::parse(text);
    } catch (const ordered_json::exception&) {  // parse_error, and out_of_range for 1e999
        return tl::unexpected(error_reply(BAD_REQUEST, "The request body is not valid JSON."));
    }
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

// The policy is owned here, but the card is only referenced and must outlive this object.
Replies::Replies(Policy policy, CardAccess& card) : policy_(std::move(policy)), card_(card) {}

std::optional<Caller> Replies::caller(std::optional<std::string_view> origin) const {
    // Only a missing origin means a local program. An origin that is present but empty is still
    // looked up, and gets no full grant.
    if (!origin) {
        return Caller{std::nullopt, full_grant()};
    }
    const auto allowed = policy_.origins.find(*origin);
    if (allowed == policy_.origins.end()) {
        return std::nullopt;
    }
    return Caller{allowed->first, allowed->second};
}

// The reply is 200 even when the card service is down; that state shows only in the "pcsc" member.
Reply Replies::health() const {
    const bool ok = card_.service() == ServiceState::Ok;
    return ok_reply(
        dump(ordered_json{{"version", tavrin::VERSION}, {"pcsc", ok ? "ok" : "unavailable"}}));
}

Reply Replies::readers() const {
    const ReadersResult result = card_.readers();
    if (!result) {
        return error_reply(status_of(result.error().kind), result.error().message);
    }
    ordered_json list = ordered_json::array();
    for (const ReaderInfo& reader : *result) {
        list.push_back({{"name", reader.name}, {"card", reader.card == CardPresence::Present}});
    }
    return ok_reply(dump(ordered_json{{"readers", list}}));
}

tl::expected<CardQuery, Reply> Replies::read_query(const Caller& caller,
                                                   const ordered_json& body) const {
    try {
        return parse_query(body, caller);
    } catch (const Refusal& refusal) {
        // Other exceptions pass through, so a check added to parse_query has to throw Refusal to
        // become a reply.
        return tl::unexpected(error_reply(refusal.status, refusal.message));
    }
}

// The query must be the one the result was read for, since it decides whether a photo is put in
// the answer.
Reply Replies::read_answer(const CardQuery& query, const ReadResult& result) const {
    if (!result) {
        return error_reply(status_of(result.error().kind), result.error().message);
    }
    const CardRecord& record = *result;
    // The record is spliced in as the card module wrote it, so its keys, order and escaping
    // are exactly mykad's.
    std::string body =
        "{\"reader\":" + dump(ordered_json(record.reader)) + ",\"record\":" + record.record_json;
    // A photo that was asked for may still be missing from the record; the "photo" member is then
    // left out rather than sent as null.
    if (query.photo == PhotoChoice::Read && record.photo_jpeg) {
        // Base64 has no quotes or backslashes, so the text can go between the quotes without
        // escaping.
        body += ",\"photo\":\"data:image/jpeg;base64," + base64(*record.photo_jpeg) + "\"";
    }
    body += "}";
    return ok_reply(std::move(body));
}

}  // namespace bridge
