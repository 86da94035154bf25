/*
 * Keeps count of one server's live connections and event streams. Both registries hold weak
 * pointers, so being listed keeps no session alive, and a session has to take itself out again. A
 * stream is counted by take_stream() first, hears broadcasts from add_stream() on, and gives up
 * both with release_stream(). Nothing here locks, so calls have to stay on the I/O thread.
 */
#include "bridge/http/ServerState.h"

#include "bridge/peer/PeerOwner.h"

namespace bridge {

ServerState::ServerState(boost::asio::io_context& ioc, Policy policy, CardAccess& card,
                         Limits limits, LogSink log)
    : ioc(ioc),
      card(card),
      limits(limits),
      log(std::move(log)),
      handler(std::move(policy), card),
      self(bridge_user()) {}

std::uint64_t ServerState::enroll(std::weak_ptr<Connection> connection) {
    const std::uint64_t id = next_id_++;
    connections_.emplace(id, std::move(connection));
    return id;
}

void ServerState::leave(std::uint64_t id) {
    connections_.erase(id);
}

namespace {

/// One fewer stream held under `key`; a key that holds none leaves the map.
void release(std::map<std::string, std::size_t>& counts, const std::string& key) {
    const auto held = counts.find(key);
    // Erasing at zero keeps the map to the keys that hold a stream now, not every origin ever
    // seen.
    if (held != counts.end() && --held->second == 0) {
        counts.erase(held);
    }
}

std::size_t held(const std::map<std::string, std::size_t>& counts, const std::string& key) {
    const auto found = counts.find(key);
    return found == counts.end() ? 0 : found->second;
}

}  // namespace

StreamSlot ServerState::take_stream(const StreamOwner& owner) {
    // All three bounds are checked before any count changes, so a refused stream has nothing to
    // release. When several are full, the server-wide one is reported first.
    if (stream_count_ >= limits.max_event_streams) {
        return StreamSlot::AllFull;
    }
    if (held(streams_per_origin_, owner.origin) >= limits.max_event_streams_per_origin) {
        return StreamSlot::OriginFull;
    }
    if (held(streams_per_user_, owner.user) >= limits.max_event_streams_per_user) {
        return StreamSlot::UserFull;
    }
    ++streams_per_origin_[owner.origin];
    ++streams_per_user_[owner.user];
    ++stream_count_;
    return StreamSlot::Taken;
}

void ServerState::add_stream(std::uint64_t id, std::weak_ptr<EventSink> stream) {
    streams_.emplace(id, std::move(stream));
}

// Call once for each slot taken, with the same owner: the total is lowered unconditionally, and
// being unsigned it would wrap below zero.
void ServerState::release_stream(std::uint64_t id, const StreamOwner& owner) {
    streams_.erase(id);
    release(streams_per_origin_, owner.origin);
    release(streams_per_user_, owner.user);
    --stream_count_;
}

template <typename T>
std::vector<std::shared_ptr<T>> ServerState::alive(
    const std::map<std::uint64_t, std::weak_ptr<T>>& registry) {
    // Copied out first: closing one may end it, and its destructor leaves the map.
    std::vector<std::shared_ptr<T>> live;
    for (const auto& [id, weak] : registry) {
        if (auto session = weak.lock()) {
            live.push_back(std::move(session));
        }
    }
    return live;
}

void ServerState::broadcast(const std::vector<CardEvent>& events) {
    for (const CardEvent& event : events) {
        const std::string text = event_text(event);
        // Collected anew for each event, so a stream that ended during the last one is not called
        // again.
        for (const auto& stream : alive(streams_)) {
            stream->push_event(text);
        }
    }
}

void ServerState::close_all() {
    for (const auto& connection : alive(connections_)) {
        connection->close();
    }
}

}  // namespace bridge
