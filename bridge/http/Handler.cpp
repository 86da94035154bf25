/*
 * Turns a parsed request into a finished response, a read to run or a stream to open. route checks
 * Host, then Origin, then the signs of a web page, and only then looks at method and path; the
 * asker gains its origin once those checks pass, so earlier refusals carry no CORS headers.
 * ENDPOINTS drives the lookup, the guard, the preflight's methods and the not-found text. replies_
 * supplies the contents, which this code wraps in HTTP. A read's result comes back later through
 * answer_read, with the asker kept in its job.
 */
#include "bridge/http/Handler.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace bridge {
namespace {

constexpr std::string_view ALLOWED_HEADERS = "Content-Type";

/// The CORS headers an allowed origin gets on every answer, errors included.
void add_cors(http::fields& fields, const Asker& asker) {
    if (asker.origin) {
        fields.set(http::field::access_control_allow_origin, *asker.origin);
        // The answer differs by Origin, so a cache must not hand one origin's copy to another.
        fields.set(http::field::vary, "Origin");
    }
}

// The whole value must match, port included: with port 8080, "localhost:8080" passes, while
// "localhost" alone or "localhost:80" does not.
bool host_allowed(std::string_view host, std::uint16_t port) {
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix || host == "[::1]" + suffix;
}

std::optional<std::string_view> origin_of(const Request& request) {
    const auto origin = request.find(http::field::origin);
    if (origin == request.end()) {
        return std::nullopt;
    }
    return origin->value();
}

/// Whether a browser made the request for a web page. Navigations and no-cors loads (a frame, an
/// image, an EventSource without credentials) carry no Origin, but a browser names the fetch's
/// site and mode, which a page cannot forge and a local program does not send.
bool from_web_page(const Request& request) {
    // A site of "none" does not settle it, since the mode is still looked at: an address typed
    // into the browser sends "none" with "navigate" and so counts as a web page.
    const auto site = request.find("Sec-Fetch-Site");
    if (site != request.end() && site->value() != "none") {
        return true;
    }
    const auto mode = request.find("Sec-Fetch-Mode");
    return mode != request.end() && (mode->value() == "navigate" || mode->value() == "no-cors" ||
                                     mode->value() == "nested-navigate");
}

Response response_of(const Asker& asker, const Reply& reply) {
    return json_response(asker, static_cast<http::status>(reply.status), reply.json);
}

Response preflight(const Asker& asker, const Request& request, std::string_view methods) {
    Response response{http::status::no_content, asker.version};
    add_cors(response.base(), asker);
    // Without an Origin this is a plain OPTIONS request rather than a CORS preflight, so the
    // methods go into Allow instead.
    if (asker.origin) {
        response.set(http::field::access_control_allow_methods, methods);
        response.set(http::field::access_control_allow_headers, ALLOWED_HEADERS);
        // In seconds: a browser may reuse this answer for ten minutes before it asks again.
        response.set(http::field::access_control_max_age, "600");
        // Chrome's local network access check asks this of a loopback service before a public
        // page may call it.
        if (request["Access-Control-Request-Private-Network"] == "true") {
            response.set("Access-Control-Allow-Private-Network", "true");
        }
    } else {
        response.set(http::field::allow, methods);
    }
    response.keep_alive(asker.keep_alive == KeepAlive::Yes);
    response.prepare_payload();
    return response;
}

}  // namespace

// Keep one row per path. route takes the first row whose path matches and then compares its
// method, so a second row for the same path would only ever get a 405 there, although guard would
// find it.
const Handler::Endpoint Handler::ENDPOINTS[] = {
    {"/v1/health", http::verb::get, Guard::Open, &Handler::health},
    {"/v1/readers", http::verb::get, Guard::SameUser, &Handler::readers},
    {"/v1/read", http::verb::post, Guard::SameUser, &Handler::read},
    {"/v1/events", http::verb::get, Guard::SameUser, &Handler::events},
};

const std::string& Handler::allowed_methods() {
    // Built once from the table: a new endpoint's method is allowed by the preflight with it.
    static const std::string methods = [] {
        std::vector<http::verb> seen;
        std::string list;
        for (const Endpoint& endpoint : ENDPOINTS) {
            // Three of the rows are GET, but it is listed once; OPTIONS is added at the end
            // because no row has it.
            if (std::find(seen.begin(), seen.end(), endpoint.method) == seen.end()) {
                seen.push_back(endpoint.method);
                list += std::string(http::to_string(endpoint.method)) + ", ";
            }
        }
        return list + "OPTIONS";
    }();
    return methods;
}

Response json_response(const Asker& asker, http::status status, std::string body) {
    Response response{status, asker.version};
    response.set(http::field::content_type, "application/json; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    add_cors(response.base(), asker);
    response.keep_alive(asker.keep_alive == KeepAlive::Yes);
    response.body() = std::move(body);
    // Sets the Content-Length from the body, so it has to come after the body is filled in.
    response.prepare_payload();
    return response;
}

Response error_response(const Asker& asker, http::status status, const std::string& message) {
    return response_of(asker, error_reply(static_cast<int>(status), message));
}

std::string event_stream_header(const Asker& asker) {
    http::response<http::empty_body> response{http::status::ok, asker.version};
    response.set(http::field::content_type, "text/event-stream");
    response.set(http::field::cache_control, "no-store");
    // No length is announced, so closing the connection is the only thing that marks the end of
    // the stream.
    response.set(http::field::connection, "close");
    add_cors(response.base(), asker);
    std::ostringstream text;
    // Only the header is written out, including the blank line that ends it; the events follow as
    // raw text through the same socket.
    text << response.base();
    return text.str();
}

std::string event_text(const CardEvent& event) {
    // The empty line ends the event for the client. The data has to stay on one line, because a
    // line break inside it would end the data field early.
    return "event: " + std::string(event_name(event)) + "\ndata: " + event_data(event) + "\n\n";
}

Handler::Handler(Policy policy, CardAccess& card) : replies_(std::move(policy), card) {}

// Makes the same Host and Origin checks as route but refuses nothing: when one fails, the origin
// stays empty and the error goes out without CORS headers. Keep-alive is No in each case, so the
// session closes after the answer.
Asker Handler::asker(const Request& request) const {
    Asker asker{.origin = std::nullopt, .version = request.version(), .keep_alive = KeepAlive::No};
    const auto host = request.find(http::field::host);
    if (host == request.end() || !host_allowed(host->value(), policy().port)) {
        return asker;
    }
    if (const auto origin = origin_of(request)) {
        if (const std::optional<Caller> caller = replies_.caller(*origin)) {
            asker.origin = caller->origin;
        }
    }
    return asker;
}

Route Handler::route(const Request& request) const {
    Asker asker{.origin = std::nullopt,
                .version = request.version(),
                .keep_alive = request.keep_alive() ? KeepAlive::Yes : KeepAlive::No};

    // A page on another site that resolves its own name to 127.0.0.1 still sends its own name
    // as Host: answering only our own names defeats DNS rebinding.
    const auto host = request.find(http::field::host);
    if (host == request.end() || !host_allowed(host->value(), policy().port)) {
        return error_response(asker, http::status::forbidden,
                              "This bridge answers only to 127.0.0.1, localhost and [::1] on "
                              "port " +
                                  std::to_string(policy().port) + ".");
    }

    // A missing Origin is passed on as nullopt, not as an empty string, so the caller lookup can
    // tell the two apart.
    const std::optional<std::string_view> origin = origin_of(request);
    const std::optional<Caller> caller = replies_.caller(origin);
    if (!caller) {
        // No CORS headers: the page may not even learn why.
        return response_of(asker, refused_origin());
    }
    if (!origin && from_web_page(request)) {
        // Were it taken for a local program, any page could hold the event streams with frames
        // and images that never end.
        return error_response(asker, http::status::forbidden,
                              "A web page may use the card bridge only from an allowed origin.");
    }
    // From here on the answers carry CORS headers when the caller has an origin, so an allowed
    // page can read even a 404 or 405.
    asker.origin = caller->origin;

    // Answered before the path is looked up, so a preflight for an unknown path also gets a 204;
    // the request that follows it then gets the 404.
    if (request.method() == http::verb::options) {
        return preflight(asker, request, allowed_methods());
    }

    const std::string_view target = request.target();
    // The target is compared as sent, with any query string: "/v1/health?x=1" and "/v1/health/"
    // both end in a 404.
    const auto endpoint = std::find_if(std::begin(ENDPOINTS), std::end(ENDPOINTS),
                                       [&](const Endpoint& e) { return e.path == target; });
    if (endpoint == std::end(ENDPOINTS)) {
        std::vector<std::string> known;
        for (const Endpoint& each : ENDPOINTS) {
            known.push_back(std::string(http::to_string(each.method)) + " " +
                            std::string(each.path));
        }
        return error_response(asker, http::status::not_found,
                              "No such endpoint. The bridge answers " + in_words(known) + ".");
    }
    if (endpoint->method != request.method()) {
        Response response =
            error_response(asker, http::status::method_not_allowed,
                           std::string(endpoint->path) + " answers " +
                               std::string(http::to_string(endpoint->method)) + " only.");
        // HTTP requires a 405 to name the methods that would work.
        response.set(http::field::allow, http::to_string(endpoint->method));
        return response;
    }
    return (this->*endpoint->serve)(asker, *caller, request);
}

Route Handler::health(const Asker& asker, const Caller&, const Request&) const {
    return response_of(asker, replies_.health());
}

Route Handler::readers(const Asker& asker, const Caller&, const Request&) const {
    return response_of(asker, replies_.readers());
}

Route Handler::read(const Asker& asker, const Caller& caller, const Request& request) const {
    // The query is built only when the body has been read successfully. Whichever step fails first
    // supplies the error reply, and no card is touched in either case.
    const auto query = read_body(request.body()).and_then(
        [&](const nlohmann::ordered_json& body) { return replies_.read_query(caller, body); });
    if (!query) {
        return response_of(asker, query.error());
    }
    // The asker travels with the job because the answer is made after this call has returned.
    return ReadJob{asker, *query};
}

Route Handler::events(const Asker& asker, const Caller&, const Request&) const {
    return EventStreamJob{asker};
}

Guard Handler::guard(const Request& request) const {
    const auto endpoint =
        std::find_if(std::begin(ENDPOINTS), std::end(ENDPOINTS), [&](const Endpoint& e) {
            // Both path and method must match, unlike in route. GET on /v1/read or a preflight for
            // it therefore counts as Open, which is harmless to the card because route answers
            // these without calling an endpoint's function.
            return e.path == request.target() && e.method == request.method();
        });
    return endpoint == std::end(ENDPOINTS) ? Guard::Open : endpoint->guard;
}

Response Handler::answer_read(const ReadJob& job, const ReadResult& result) const {
    return response_of(job.asker, replies_.read_answer(job.query, result));
}

}  // namespace bridge
