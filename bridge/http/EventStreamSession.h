#pragma once
// An event stream: a connection whose request was GET /v1/events, handed over by its HTTP
// session. It sends the stream's header, then every event broadcast and a comment after each
// quiet spell, drops whatever the client sends, and ends when the client hangs up or falls too
// far behind.

#include <boost/beast/core/tcp_stream.hpp>
#include <deque>
#include <memory>
#include <string>

#include "bridge/http/ServerState.h"

namespace bridge {

class EventStreamSession : public EventSink,
                           public std::enable_shared_from_this<EventStreamSession> {
  public:
    /// `owner` is whose stream slot was taken for it.
    EventStreamSession(boost::beast::tcp_stream stream, ServerState& state, StreamOwner owner);
    ~EventStreamSession() override;

    void start(const Asker& asker);
    void push_event(std::string text) override;
    void close() override;

  private:
    void watch_for_hang_up();
    void write_next();
    void arm_keep_alive();

    ServerState& state_;
    boost::beast::tcp_stream stream_;
    boost::asio::steady_timer timer_;
    StreamOwner owner_;
    std::uint64_t id_ = 0;
    bool writing_ = false;
    std::deque<std::string> outbox_;
    std::array<char, 256> discard_{};
};

}  // namespace bridge
