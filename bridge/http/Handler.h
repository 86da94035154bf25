#pragma once
// One HTTP request in, one decision out: who is asking (Host, Origin), and which endpoint of the
// table answers, with the HTTP framing (CORS, preflights, methods) around the bridge's replies.
// Pure apart from the card calls of /v1/health and /v1/readers; the sessions carry out reads and
// event streams, which outlast one call.
//
//   route(request)               a finished response, a read to run, or an event stream to open
//   asker(request)               who an early error goes to: the CORS headers it may carry
//   guard(request)               whether its endpoint answers only the bridge's own user
//   answer_read(job, result)     the response to a read once the card has answered
//   error_response(asker, ...)   {"error": "..."} with the CORS headers the asker may see

#include <boost/beast/http.hpp>
#include <optional>
#include <string>
#include <variant>

#include "bridge/CardAccess.h"
#include "bridge/Replies.h"
#include "bridge/policy/Policy.h"

namespace bridge {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

enum class KeepAlive { No, Yes };

/// Who a response goes to: their allowed origin (none for a request without Origin) and the
/// connection's HTTP version and keep-alive wish.
struct Asker {
    std::optional<std::string> origin;
    unsigned version = 11;
    KeepAlive keep_alive = KeepAlive::Yes;
};

struct ReadJob {
    Asker asker;
    CardQuery query;
};

struct EventStreamJob {
    Asker asker;
};

using Route = std::variant<Response, ReadJob, EventStreamJob>;

/// Who an endpoint answers: anyone who reaches the port, or only the user who runs the bridge
/// (anything that tells of the card: its data, its readers, its comings and goings).
enum class Guard { Open, SameUser };

class Handler {
  public:
    Handler(Policy policy, CardAccess& card);

    Route route(const Request& request) const;
    /// For an answer given before the request could be served (too large, malformed, too many
    /// connections): the allowed origin when the Host and Origin headers were read, and never
    /// keep-alive.
    Asker asker(const Request& request) const;
    Response answer_read(const ReadJob& job, const ReadResult& result) const;
    /// The guard of the endpoint the request asks for; Open for anything no endpoint serves.
    Guard guard(const Request& request) const;

    const Policy& policy() const { return replies_.policy(); }

  private:
    Route health(const Asker& asker, const Caller& caller, const Request& request) const;
    Route readers(const Asker& asker, const Caller& caller, const Request& request) const;
    Route read(const Asker& asker, const Caller& caller, const Request& request) const;
    Route events(const Asker& asker, const Caller& caller, const Request& request) const;

    /// The endpoints: each path, its one method, and who serves it.
    struct Endpoint {
        std::string_view path;
        http::verb method;
        Guard guard;
        Route (Handler::*serve)(const Asker&, const Caller&, const Request&) const;
    };
    static const Endpoint ENDPOINTS[];
    /// "GET, POST, OPTIONS": the table's methods, and the preflight's own.
    static const std::string& allowed_methods();

    Replies replies_;
};

Response json_response(const Asker& asker, http::status status, std::string body);
Response error_response(const Asker& asker, http::status status, const std::string& message);
/// The status line and headers that open an event stream (its body runs until either side
/// closes the connection).
std::string event_stream_header(const Asker& asker);
/// One event as the stream carries it.
std::string event_text(const CardEvent& event);

}  // namespace bridge
