#pragma once
// One HTTP request in, one decision out: who is asking (Host, Origin), what they may have
// (grants), and which endpoint answers. Pure apart from the card calls of /v1/health and
// /v1/readers; the server carries out reads and event streams, which outlast one call.
//
//   route(request)               a finished response, a read to run, or an event stream to open
//   answer_read(job, result)     the response to a read once the card has answered
//   error_response(asker, ...)   {"error": "..."} with the CORS headers the asker may see

#include <boost/beast/http.hpp>
#include <optional>
#include <string>
#include <variant>

#include "bridge/CardAccess.h"
#include "bridge/Policy.h"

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

class Handler {
  public:
    Handler(Policy policy, CardAccess& card);

    Route route(const Request& request) const;
    Response answer_read(const ReadJob& job, const ReadResult& result) const;

    const Policy& policy() const { return policy_; }

  private:
    Route read(const Asker& asker, const Request& request) const;
    Response health(const Asker& asker) const;
    Response readers(const Asker& asker) const;

    Policy policy_;
    CardAccess& card_;
};

Response json_response(const Asker& asker, http::status status, std::string body);
Response error_response(const Asker& asker, http::status status, const std::string& message);
/// The status line and headers that open an event stream (its body runs until either side
/// closes the connection).
std::string event_stream_header(const Asker& asker);
/// One event as the stream carries it.
std::string event_text(const CardEvent& event);

}  // namespace bridge
