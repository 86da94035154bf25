/*
 * Carries one client connection through its requests: read the header, read the body if there is
 * one, let the handler decide, send the answer, then wait for the next request or close. Each
 * pending operation holds a shared pointer to the session, so the session ends when no handler is
 * left. Card reads hop to the card thread and back, while the rest runs in the socket's handlers.
 * Opening an event stream moves the socket out for good, after which this session must not touch
 * it.
 */
#include "bridge/http/HttpSession.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "bridge/http/EventStreamSession.h"
#include "bridge/peer/PeerOwner.h"

namespace bridge {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

/// Outside text (a path, an Origin header) as a log may show it: printable ASCII, bounded.
std::string loggable(std::string_view text) {
    std::string out;
    // A line break in a path becomes '?', so outside text cannot start a log line of its own; text
    // past 200 characters is cut.
    for (const char c : text.substr(0, 200)) {
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return out.empty() ? "-" : out;
}

/// Whether the request's body can be framed: RFC 9112 leaves a Transfer-Encoding that does not
/// end in chunked unframeable, and anything but a lone "chunked" is either that or a coding the
/// bridge does not speak. Taken by its Content-Length instead, the rest of it would be read as a
/// second request.
bool framed(const Request& request) {
    // Repeated header lines are counted too, so "gzip" on one line and "chunked" on the next
    // fails, just as "gzip, chunked" on a single line does.
    const auto [first, last] = request.equal_range(http::field::transfer_encoding);
    if (first == last) {
        return true;
    }
    return std::next(first) == last && beast::iequals(first->value(), "chunked");
}

}  // namespace

HttpSession::HttpSession(tcp::socket socket, ServerState& state, Admission admission)
    : state_(state), stream_(std::move(socket)), admission_(admission) {}

HttpSession::~HttpSession() {
    // After a handover the id has already left the registry; erasing it again does nothing.
    state_.leave(id_);
}

void HttpSession::start() {
    // This cannot move into the constructor, because weak_from_this gives an empty pointer until a
    // shared_ptr owns the session.
    id_ = state_.enroll(weak_from_this());
    stream_.expires_after(state_.limits.header_timeout);
    read_header();
}

void HttpSession::close() {
    // The socket has been moved into the event stream, which closes it itself.
    if (handed_over_) {
        return;
    }
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
}

void HttpSession::read_header() {
    // A parser serves one message only, so each request gets a new one, and the limits must be set
    // again before reading. buffer_ is kept, as it may already hold the start of this request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(state_.limits.max_header));
    parser_->body_limit(state_.limits.max_body);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                self->on_read(ec, Stage::Header);
                            });
}

// Handles the end of both reads. The order matters: errors that deserve an answer of their own
// come first, then those where the connection just closes, and what is left of the errors is bad
// HTTP.
void HttpSession::on_read(beast::error_code ec, Stage stage) {
    if (ec == http::error::header_limit) {
        return reject(
            http::status::request_header_fields_too_large,
            "The request headers are larger than " + size_text(state_.limits.max_header) + ".");
    }
    if (ec == http::error::body_limit) {
        return reject(http::status::payload_too_large,
                      "The request body is larger than " + size_text(state_.limits.max_body) + ".");
    }
    if (ec == beast::error::timeout) {
        state_.log("connection closed: request not complete in time");
        return close();
    }
    // Parser errors share bad_version's category, so an error from any other category, such as a
    // reset connection, came from the socket. The two named first are parser errors as well, but
    // mean that the client stopped sending.
    if (ec && (ec == http::error::end_of_stream || ec == http::error::partial_message ||
               ec.category() != make_error_code(http::error::bad_version).category())) {
        return close();  // the client went away, or the socket failed: nobody to answer
    }
    if (ec) {
        return reject(http::status::bad_request, "The request is not valid HTTP.");
    }
    // Checked only after a header has arrived, so that the 503 can carry the CORS headers an
    // allowed page needs to read it.
    if (admission_ == Admission::Refuse) {
        return reject(http::status::service_unavailable,
                      "The bridge is serving too many connections; try again shortly.");
    }
    if (stage == Stage::Header && !framed(parser_->get())) {
        return reject(http::status::bad_request,
                      "The request's Transfer-Encoding must be chunked, or absent.");
    }
    // A request without a body is done already. Otherwise the same parser goes on, and since the
    // deadline is not reset, header and body share one header_timeout.
    if (stage == Stage::Header && !parser_->is_done()) {
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->on_read(ec, Stage::Body);
                         });
        return;
    }
    handle(parser_->release());
}

void HttpSession::reject(http::status status, const std::string& message) {
    // A body is measured against its bound only once the whole header has been read.
    const bool header_read =
        parser_ && (parser_->is_header_done() || status == http::status::payload_too_large);
    // Both kinds of asker have keep-alive off, so send closes the connection afterwards and the
    // unread rest of a bad request is never parsed as a new one.
    const Asker asker =
        header_read ? state_.handler.asker(parser_->get())
                    : Asker{.origin = std::nullopt, .version = 11, .keep_alive = KeepAlive::No};
    send(error_response(asker, status, message),
         header_read ? loggable(parser_->get()[http::field::origin]) : "-",
         admission_ == Admission::Refuse ? "connection" : "malformed request");
}

void HttpSession::handle(const Request& request) {
    const std::string origin = loggable(request[http::field::origin]);
    const std::string what =
        std::string(request.method_string()) + " " + loggable(request.target());
    // This comes before route, so another user's request is turned away before any card call. The
    // owner of the peer is looked up only for guarded endpoints, because the left side is tested
    // first.
    if (state_.handler.guard(request) == Guard::SameUser && peer().access == PeerAccess::Refused) {
        return send(error_response(state_.handler.asker(request), http::status::forbidden,
                                   "The card bridge serves only the user who started it."),
                    origin, what, "refused: " + peer().reason);
    }
    Route route = state_.handler.route(request);
    if (auto* response = std::get_if<Response>(&route)) {
        return send(std::move(*response), origin, what);
    }
    if (auto* job = std::get_if<EventStreamJob>(&route)) {
        return open_stream(job->asker, origin, what);
    }
    // ReadJob is the one alternative left, so this get cannot throw.
    run_read(std::get<ReadJob>(std::move(route)), origin, what);
}

void HttpSession::run_read(ReadJob job, const std::string& origin, const std::string& what) {
    // A second read is refused with a 409 instead of being queued behind the first.
    if (state_.reading) {
        return send(
            error_response(job.asker, http::status::conflict, std::string(READ_IN_PROGRESS)),
            origin, what);
    }
    state_.reading = true;
    net::post(state_.card_thread, [self = shared_from_this(), job = std::move(job), origin,
                                   what]() mutable {
        ReadResult result = self->state_.card.read(job.query);
        // The session goes back whole to the I/O thread: were this thread to hold the last
        // reference, the session would leave the I/O thread's registry from here.
        net::io_context& ioc = self->state_.ioc;
        // ioc was fetched beforehand because self is moved into this handler and may be empty by
        // the time the first argument is needed.
        net::post(ioc, [self = std::move(self), job = std::move(job), result = std::move(result),
                        origin = std::move(origin), what = std::move(what)] {
            // Cleared before the answer goes out, so a client that asks again on receiving it does
            // not meet its own finished read.
            self->state_.reading = false;
            self->send(self->state_.handler.answer_read(job, result), origin, what);
        });
    });
}

void HttpSession::open_stream(const Asker& asker, const std::string& origin,
                              const std::string& what) {
    // Requests without an Origin share the empty string as their origin, which the message below
    // words as "local programs".
    const StreamOwner owner{.origin = asker.origin.value_or(""), .user = peer().user};
    switch (state_.take_stream(owner)) {
        case StreamSlot::AllFull:
            return send(error_response(asker, http::status::too_many_requests,
                                       "Too many event streams are open; close one first."),
                        origin, what);
        case StreamSlot::OriginFull:
            return send(error_response(asker, http::status::too_many_requests,
                                       "Too many event streams are open for " +
                                           (owner.origin.empty() ? std::string("local programs")
                                                                 : owner.origin) +
                                           "; close one first."),
                        origin, what);
        case StreamSlot::UserFull:
            return send(error_response(asker, http::status::too_many_requests,
                                       "Too many event streams are open for this user; close "
                                       "one first."),
                        origin, what);
        // The slot now has to be given back, which the EventStreamSession does in its destructor.
        case StreamSlot::Taken:
            break;
    }
    // Logged here because the stream writes its own header and never passes through send.
    state_.log(what + " 200 origin=" + origin + " (event stream)");
    // The connection now belongs to the stream; this session ends once its handlers return.
    handed_over_ = true;
    // The stream enrols under an id of its own, so leaving now keeps one socket from being listed
    // twice.
    state_.leave(id_);
    std::make_shared<EventStreamSession>(std::move(stream_), state_, owner)->start(asker);
}

// Judged at most once per connection and then remembered, since both ends of a connected socket
// stay the same.
const PeerVerdict& HttpSession::peer() {
    if (!peer_) {
        boost::system::error_code remote_fault;
        boost::system::error_code local_fault;
        const tcp::endpoint remote = stream_.socket().remote_endpoint(remote_fault);
        const tcp::endpoint local = stream_.socket().local_endpoint(local_fault);
        // If either end cannot be read, perhaps because the client has left, judge_peer is given
        // an error in place of an owner.
        peer_ = (remote_fault || local_fault)
                    ? judge_peer(tl::unexpected(std::string("the connection's ends are unknown")),
                                 state_.self)
                    : judge_peer(peer_owner(remote, local), state_.self);
    }
    return *peer_;
}

void HttpSession::send(Response response, const std::string& origin, const std::string& what,
                       const std::string& note) {
    // A plain success reads like "GET /v1/health 200 origin=-", where the dash stands for a
    // request without Origin.
    state_.log(what + " " + std::to_string(response.result_int()) + " origin=" + origin +
               (note.empty() ? "" : " (" + note + ")"));
    // The write refers to the response until it completes, so the handler holds a share of it; a
    // local variable would be gone too early.
    auto shared = std::make_shared<Response>(std::move(response));
    // Gives the write a deadline of its own, as a long card read may have used up the one set for
    // the header.
    stream_.expires_after(state_.limits.idle_timeout);
    http::async_write(stream_, *shared,
                      [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
                          if (ec || !shared->keep_alive()) {
                              return self->close();
                          }
                          self->wait_for_request();
                      });
}

/// Between requests: the connection may idle, but once a request starts its headers must come
/// in time.
void HttpSession::wait_for_request() {
    // A client may send its next request without waiting for the answer. Those bytes are already
    // here, and waiting for more could stall until the timeout.
    if (buffer_.size() > 0) {
        stream_.expires_after(state_.limits.header_timeout);
        return read_header();
    }
    stream_.expires_after(state_.limits.idle_timeout);
    stream_.async_read_some(buffer_.prepare(1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                if (ec) {
                                    return self->close();
                                }
                                // Only committed bytes become visible to the parser. The first of
                                // them ends the idle time, so with the default limits the client
                                // goes from 30 seconds of permitted silence to 10 seconds for
                                // completing the request.
                                self->buffer_.commit(n);
                                self->stream_.expires_after(self->state_.limits.header_timeout);
                                self->read_header();
                            });
}

}  // namespace bridge
