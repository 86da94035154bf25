#pragma once
// What the listener and the sessions of one server share: the handler, the card's thread, the
// bounds, the log, and the live connections and event streams. Touched on the I/O thread only,
// apart from the card thread's own work.
//
//   enroll(c) / leave(id)           a connection joins (its id) and leaves the count
//   take_stream(owner)              an event stream slot for one origin ("" local programs)
//                                   and one connecting user
//   broadcast(events)               every event to every open stream
//   close_all()                     closes every connection at shutdown

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/LogSink.h"
#include "bridge/http/Handler.h"
#include "bridge/http/Limits.h"
#include "bridge/peer/PeerVerdict.h"

namespace bridge {

/// A client connection, which the server may have to close.
class Connection {
  public:
    virtual ~Connection() = default;
    virtual void close() = 0;
};

/// A connection that carries events.
class EventSink : public Connection {
  public:
    virtual void push_event(std::string text) = 0;
};

enum class StreamSlot { Taken, OriginFull, UserFull, AllFull };

/// Whose an event stream is: the origin it names ("" for local programs) and the connecting
/// user's name (PeerVerdict::user).
struct StreamOwner {
    std::string origin;
    std::string user;
};

class ServerState {
  public:
    ServerState(boost::asio::io_context& ioc, Policy policy, CardAccess& card, Limits limits,
                LogSink log);

    boost::asio::io_context& ioc;
    CardAccess& card;
    const Limits limits;
    const LogSink log;
    const Handler handler;
    const PeerLookup self;  // the bridge's own user, whom alone it serves card data
    boost::asio::thread_pool card_thread{1};  // the one read at a time runs here
    bool reading = false;                     // whether a read is on the card thread
    bool shut = false;                        // stop() has closed everything

    std::uint64_t enroll(std::weak_ptr<Connection> connection);
    void leave(std::uint64_t id);
    std::size_t connections() const { return connections_.size(); }

    /// A stream slot for `owner`, freed by release_stream(), and the stream then hears every
    /// broadcast.
    StreamSlot take_stream(const StreamOwner& owner);
    void add_stream(std::uint64_t id, std::weak_ptr<EventSink> stream);
    void release_stream(std::uint64_t id, const StreamOwner& owner);

    void broadcast(const std::vector<CardEvent>& events);
    void close_all();

  private:
    template <typename T>
    static std::vector<std::shared_ptr<T>> alive(const std::map<std::uint64_t, std::weak_ptr<T>>&);

    std::map<std::uint64_t, std::weak_ptr<Connection>> connections_;
    std::map<std::uint64_t, std::weak_ptr<EventSink>> streams_;
    std::map<std::string, std::size_t> streams_per_origin_;
    std::map<std::string, std::size_t> streams_per_user_;
    std::size_t stream_count_ = 0;
    std::uint64_t next_id_ = 0;
};

}  // namespace bridge
