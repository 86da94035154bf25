/*
 * Decides what one HTTP request gets. route checks Host, then Origin, then the method and path,
 * and leaves with a finished response or a job for the caller to carry out; a ReadJob comes back
 * through answer_read with the card's result. The Asker built at the start travels with the job,
 * so a late answer gets the same CORS headers, HTTP version and keep-alive choice as an immediate
 * one. Its origin is set only once the policy has matched it, which keeps CORS headers off earlier
 * refusals.
 */
#include "bridge/Handler.h"

#include <algorithm>
#include <sstream>

#include "bridge/Answers.h"

namespace bridge {
namespace {

constexpr std::string_view ALLOWED_METHODS = "GET, POST, OPTIONS";
constexpr std::string_view ALLOWED_HEADERS = "Content-Type";

/// The CORS headers an allowed origin gets on every answer, errors included.
void add_cors(http::fields& fields, const Asker& asker) {
    if (asker.origin) {
        fields.set(http::field::access_control_allow_origin, *asker.origin);
        // The allowed origin differs between askers, so Vary keeps a cache from handing one
        // origin's response to another.
        fields.set(http::field::vary, "Origin");
    }
}

bool host_allowed(std::string_view host, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    // The match is exact and the port must be present: with port 8080, localhost:8080 passes,
    // while localhost and localhost:80 do not.
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix || host == "[::1]" + suffix;
}

Response respond(const Asker& asker, const Refusal& refusal) {
    return error_response(asker, static_cast<http::status>(refusal.status), refusal.message);
}

Response respond(const Asker& asker, const Answer& answer) {
    if (const auto* refusal = std::get_if<Refusal>(&answer)) {
        return respond(asker, *refusal);
    }
    return json_response(asker, http::status::ok, std::get<std::string>(answer));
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
    // Works out Content-Length from the body, so it has to follow the assignment above.
    response.prepare_payload();
    return response;
}

Response error_response(const Asker& asker, http::status status, const std::string& message) {
    return json_response(asker, status, error_body(message));
}

std::string event_stream_header(const Asker& asker) {
    // No length is set, since the stream has none to announce; the close of the connection marks
    // its end.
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
    // The blank line ends the event for the browser. JSON escapes any line break in a reader name,
    // so the data stays on a single line as the format needs.
    return "event: " + std::string(event_name(event.kind)) + "\ndata: " + event_data(event) +
           "\n\n";
}

// The policy is owned, but the card is only referenced and must outlive the handler.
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
        // From here on the answers built with asker carry CORS headers, errors included, so the
        // page can read them. The grant pointer refers into policy_, which outlives this call.
        asker.origin = allowed->first;
        grant = &allowed->second;
        who = allowed->first;
    }

    const std::string_view target = request.target();
    const http::verb method = request.method();

    // Comes before the endpoint lookup, so a preflight for an unknown path also gets 204 and the
    // page can then read the 404 of its real request.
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
    // The whole target is compared, query string included: /v1/health?x=1 finds no endpoint and
    // gets 404.
    const auto endpoint = std::find_if(std::begin(endpoints), std::end(endpoints),
                                       [&](const Endpoint& e) { return e.path == target; });
    if (endpoint == std::end(endpoints)) {
        return error_response(asker, http::status::not_found,
                              "No such endpoint. The bridge answers GET /v1/health, GET "
                              "/v1/readers, POST /v1/read and GET /v1/events.");
    }
    // A known path with the wrong verb gets 405 and an Allow header: GET /v1/read is told POST.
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
    // Only /v1/read gets this far, so an endpoint added to the table needs its own branch above or
    // it would be handled as a read. A null grant stands for a request without Origin.
    auto query = read_query(request.body(), grant ? *grant : everything, who);
    if (const auto* refusal = std::get_if<Refusal>(&query)) {
        return respond(asker, *refusal);
    }
    return ReadJob{asker, std::get<CardQuery>(std::move(query))};
}

Response Handler::health(const Asker& asker) const {
    return json_response(asker, http::status::ok, health_body(card_.service()));
}

Response Handler::readers(const Asker& asker) const {
    // The card is asked within route itself, so a slow answer holds up the calling thread; a fault
    // becomes the matching error status.
    return respond(asker, readers_body(card_.readers()));
}

Response Handler::answer_read(const ReadJob& job, const ReadResult& result) const {
    return respond(job.asker, read_body(job.query, result));
}

}  // namespace bridge
