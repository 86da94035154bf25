#include "bridge/Handler.h"

#include <algorithm>
#include <boost/beast/core/detail/base64.hpp>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bridge/Fields.h"
#include "tavrin/Version.h"

namespace bridge {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view ALLOWED_METHODS = "GET, POST, OPTIONS";
constexpr std::string_view ALLOWED_HEADERS = "Content-Type";

/// Thrown while reading a request body; read() turns it into its status and message.
struct Refusal {
    http::status status;
    std::string message;
};

std::string dump(const ordered_json& value) {
    // Replace, not throw: a reader name is the only outside text here, and a garbled one should
    // still come back rather than end the request.
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

/// The CORS headers an allowed origin gets on every answer, errors included.
void add_cors(http::fields& fields, const Asker& asker) {
    if (asker.origin) {
        fields.set(http::field::access_control_allow_origin, *asker.origin);
        fields.set(http::field::vary, "Origin");
    }
}

bool host_allowed(std::string_view host, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix || host == "[::1]" + suffix;
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
    namespace b64 = boost::beast::detail::base64;
    std::string text(b64::encoded_size(bytes.size()), '\0');
    text.resize(b64::encode(text.data(), bytes.data(), bytes.size()));
    return text;
}

http::status status_of(CardFault::Kind kind) {
    switch (kind) {
        case CardFault::Kind::NoReader:
            return http::status::not_found;
        case CardFault::Kind::Busy:
            return http::status::conflict;
        case CardFault::Kind::Refused:
            return http::status::unprocessable_entity;
        case CardFault::Kind::Unavailable:
            return http::status::service_unavailable;
    }
    return http::status::internal_server_error;
}

/// The query a POST /v1/read body asks for, checked against the origin's grant.
CardQuery parse_query(std::string_view body, const Grant& grant, const std::string& who) {
    ordered_json document = ordered_json::object();
    if (!body.empty()) {
        try {
            document = ordered_json::parse(body);
        } catch (const ordered_json::exception&) {  // parse_error, and out_of_range for 1e999
            throw Refusal{http::status::bad_request, "The request body is not valid JSON."};
        }
    }
    if (!document.is_object()) {
        throw Refusal{http::status::bad_request,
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
            asked.emplace();
            for (const ordered_json& field : value) {
                if (!field.is_string()) {
                    throw Refusal{http::status::bad_request,
                                  "\"fields\" must be a list of field names."};
                }
                asked->push_back(field.get<std::string>());
            }
        } else if (key == "photo" && value.is_boolean()) {
            photo = value.get<bool>();
        } else if (key == "reader" || key == "fields" || key == "photo") {
            throw Refusal{http::status::bad_request,
                          "\"" + key +
                              "\" has the wrong type: \"reader\" is a text, \"fields\" "
                              "a list of field names, \"photo\" true or false."};
        } else {
            throw Refusal{http::status::bad_request,
                          "Unknown member \"" + key +
                              "\" in the request body (it may hold \"reader\", \"fields\" and "
                              "\"photo\")."};
        }
    }
    if (asked) {
        for (const std::string& key : *asked) {
            if (!is_field(key)) {
                throw Refusal{http::status::bad_request,
                              "Unknown field \"" + key + "\". Valid fields: " + valid_fields()};
            }
        }
        for (const std::string& key : *asked) {
            if (!grant.fields.contains(key)) {
                throw Refusal{http::status::forbidden,
                              "The field \"" + key + "\" is not granted to " + who + "."};
            }
        }
    }
    // Asked for, or (without "fields") every field granted; always in record order.
    for (const std::string& key : field_keys()) {
        const bool wanted = asked ? std::find(asked->begin(), asked->end(), key) != asked->end()
                                  : grant.fields.contains(key);
        if (wanted) {
            query.fields.push_back(key);
        }
    }
    if (photo.value_or(false) && grant.photo != PhotoGrant::Granted) {
        throw Refusal{http::status::forbidden, "The photo is not granted to " + who + "."};
    }
    // Without "photo" the answer carries it when granted, as it carries every granted field.
    query.photo =
        photo.value_or(grant.photo == PhotoGrant::Granted) ? PhotoChoice::Read : PhotoChoice::Skip;
    return query;
}

}  // namespace

Response json_response(const Asker& asker, http::status status, std::string body) {
    Response response{status, asker.version};
    response.set(http::field::content_type, "application/json; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    add_cors(response.base(), asker);
    response.keep_alive(asker.keep_alive == KeepAlive::Yes);
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

Response error_response(const Asker& asker, http::status status, const std::string& message) {
    return json_response(asker, status, dump(ordered_json{{"error", message}}));
}

std::string event_stream_header(const Asker& asker) {
    http::response<http::empty_body> response{http::status::ok, asker.version};
    response.set(http::field::content_type, "text/event-stream");
    response.set(http::field::cache_control, "no-store");
    response.set(http::field::connection, "close");
    add_cors(response.base(), asker);
    std::ostringstream text;
    text << response.base();
    return text.str();
}

std::string event_text(const CardEvent& event) {
    std::string_view name;
    switch (event.kind) {
        case CardEvent::Kind::ReaderAdded:
            name = "reader-added";
            break;
        case CardEvent::Kind::ReaderRemoved:
            name = "reader-removed";
            break;
        case CardEvent::Kind::CardInserted:
            name = "card-inserted";
            break;
        case CardEvent::Kind::CardRemoved:
            name = "card-removed";
            break;
    }
    return "event: " + std::string(name) +
           "\ndata: " + dump(ordered_json{{"reader", event.reader}}) + "\n\n";
}

Handler::Handler(Policy policy, CardAccess& card) : policy_(std::move(policy)), card_(card) {}

Route Handler::route(const Request& request) const {
    Asker asker{.origin = std::nullopt,
                .version = request.version(),
                .keep_alive = request.keep_alive() ? KeepAlive::Yes : KeepAlive::No};

    // A page on another site that resolves its own name to 127.0.0.1 still sends its own name
    // as Host: answering only our own names defeats DNS rebinding.
    const auto host = request.find(http::field::host);
    if (host == request.end() || !host_allowed(host->value(), policy_.port)) {
        return error_response(asker, http::status::forbidden,
                              "This bridge answers only to 127.0.0.1, localhost and [::1] on "
                              "port " +
                                  std::to_string(policy_.port) + ".");
    }

    const Grant* grant = nullptr;
    std::string who = "local programs";
    if (const auto origin = request.find(http::field::origin); origin != request.end()) {
        const auto allowed = policy_.origins.find(origin->value());
        if (allowed == policy_.origins.end()) {
            // No CORS headers: the page may not even learn why.
            return error_response(asker, http::status::forbidden,
                                  "This origin is not allowed to use the card bridge.");
        }
        asker.origin = allowed->first;
        grant = &allowed->second;
        who = allowed->first;
    }

    const std::string_view target = request.target();
    const http::verb method = request.method();

    if (method == http::verb::options) {
        Response response{http::status::no_content, asker.version};
        add_cors(response.base(), asker);
        if (asker.origin) {
            response.set(http::field::access_control_allow_methods, ALLOWED_METHODS);
            response.set(http::field::access_control_allow_headers, ALLOWED_HEADERS);
            response.set(http::field::access_control_max_age, "600");
            // Chrome's local network access check asks this of a loopback service before a
            // public page may call it.
            if (request["Access-Control-Request-Private-Network"] == "true") {
                response.set("Access-Control-Allow-Private-Network", "true");
            }
        } else {
            response.set(http::field::allow, ALLOWED_METHODS);
        }
        response.keep_alive(asker.keep_alive == KeepAlive::Yes);
        response.prepare_payload();
        return response;
    }

    struct Endpoint {
        std::string_view path;
        http::verb method;
    };
    static constexpr Endpoint endpoints[] = {{"/v1/health", http::verb::get},
                                             {"/v1/readers", http::verb::get},
                                             {"/v1/read", http::verb::post},
                                             {"/v1/events", http::verb::get}};
    const auto endpoint = std::find_if(std::begin(endpoints), std::end(endpoints),
                                       [&](const Endpoint& e) { return e.path == target; });
    if (endpoint == std::end(endpoints)) {
        return error_response(asker, http::status::not_found,
                              "No such endpoint. The bridge answers GET /v1/health, GET "
                              "/v1/readers, POST /v1/read and GET /v1/events.");
    }
    if (endpoint->method != method) {
        Response response =
            error_response(asker, http::status::method_not_allowed,
                           std::string(endpoint->path) + " answers " +
                               std::string(http::to_string(endpoint->method)) + " only.");
        response.set(http::field::allow, http::to_string(endpoint->method));
        return response;
    }
    if (target == "/v1/health") {
        return health(asker);
    }
    if (target == "/v1/readers") {
        return readers(asker);
    }
    if (target == "/v1/events") {
        return EventStreamJob{asker};
    }
    // Without an Origin the caller is a local program, which could run mykad just the same.
    static const Grant everything = full_grant();
    try {
        return ReadJob{asker, parse_query(request.body(), grant ? *grant : everything, who)};
    } catch (const Refusal& refusal) {
        return error_response(asker, refusal.status, refusal.message);
    }
}

Response Handler::health(const Asker& asker) const {
    const bool ok = card_.service() == ServiceState::Ok;
    return json_response(
        asker, http::status::ok,
        dump(ordered_json{{"version", tavrin::VERSION}, {"pcsc", ok ? "ok" : "unavailable"}}));
}

Response Handler::readers(const Asker& asker) const {
    const ReadersResult result = card_.readers();
    if (const auto* fault = std::get_if<CardFault>(&result)) {
        return error_response(asker, status_of(fault->kind), fault->message);
    }
    ordered_json list = ordered_json::array();
    for (const ReaderInfo& reader : std::get<std::vector<ReaderInfo>>(result)) {
        list.push_back({{"name", reader.name}, {"card", reader.card == CardPresence::Present}});
    }
    return json_response(asker, http::status::ok, dump(ordered_json{{"readers", list}}));
}

Response Handler::answer_read(const ReadJob& job, const ReadResult& result) const {
    if (const auto* fault = std::get_if<CardFault>(&result)) {
        return error_response(job.asker, status_of(fault->kind), fault->message);
    }
    const auto& record = std::get<CardRecord>(result);
    // The record is spliced in as the card module wrote it, so its keys, order and escaping
    // are exactly mykad's.
    std::string body =
        "{\"reader\":" + dump(ordered_json(record.reader)) + ",\"record\":" + record.record_json;
    if (job.query.photo == PhotoChoice::Read && record.photo_jpeg) {
        body += ",\"photo\":\"data:image/jpeg;base64," + base64(*record.photo_jpeg) + "\"";
    }
    body += "}";
    return json_response(job.asker, http::status::ok, std::move(body));
}

}  // namespace bridge
