#include "bridge/http/EventStreamSession.h"

#include <boost/asio/write.hpp>

namespace bridge {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

/// A stream with more unsent events than this is too slow to keep up; it is closed.
constexpr std::size_t MAX_QUEUED_EVENTS = 64;

}  // namespace

EventStreamSession::EventStreamSession(beast::tcp_stream stream, ServerState& state,
                                       StreamOwner owner)
    : state_(state), stream_(std::move(stream)), timer_(state.ioc), owner_(std::move(owner)) {}

EventStreamSession::~EventStreamSession() {
    state_.release_stream(id_, owner_);
    state_.leave(id_);
}

void EventStreamSession::start(const Asker& asker) {
    id_ = state_.enroll(weak_from_this());
    state_.add_stream(id_, weak_from_this());
    stream_.expires_never();
    push_event(event_stream_header(asker));
    watch_for_hang_up();
}

void EventStreamSession::close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
    timer_.cancel();
}

void EventStreamSession::push_event(std::string text) {
    if (outbox_.size() >= MAX_QUEUED_EVENTS) {
        close();
        return;
    }
    outbox_.push_back(std::move(text));
    if (!writing_) {
        write_next();
    }
}

/// Anything the client sends on an event stream is dropped; the read ends when it hangs up.
void EventStreamSession::watch_for_hang_up() {
    stream_.async_read_some(net::buffer(discard_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                if (ec) {
                                    return self->close();
                                }
                                self->watch_for_hang_up();
                            });
}

void EventStreamSession::write_next() {
    writing_ = true;
    net::async_write(stream_, net::buffer(outbox_.front()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         self->writing_ = false;
                         if (ec) {
                             return self->close();
                         }
                         self->outbox_.pop_front();
                         self->arm_keep_alive();
                         if (!self->outbox_.empty()) {
                             self->write_next();
                         }
                     });
}

/// A comment after every quiet spell keeps proxies and the browser from giving up on us.
void EventStreamSession::arm_keep_alive() {
    timer_.expires_after(state_.limits.keep_alive);
    timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
        if (auto self = weak.lock(); self && !ec) {
            self->push_event(": keep-alive\n\n");
        }
    });
}

}  // namespace bridge
