/*
 * Tracks open connections and event streams by id, and counts the streams against a total and a
 * per-owner limit. The maps hold weak pointers, so being listed keeps no session alive; broadcasts
 * and shutdown lock them when needed. A slot is taken before its stream is registered, and each
 * Taken must be matched by one release_stream. Nothing here takes a lock, so calls must not
 * overlap.
 */
#include "bridge/ServerState.h"

namespace bridge {

ServerState::ServerState(boost::asio::io_context& ioc, Policy policy, CardAccess& card,
                         Limits limits, LogSink log)
    : ioc(ioc), card(card), limits(limits), log(std::move(log)), handler(std::move(policy), card) {}

std::uint64_t ServerState::enroll(std::weak_ptr<Connection> connection) {
    const std::uint64_t id = next_id_++;
    connections_.emplace(id, std::move(connection));
    return id;
}

void ServerState::leave(std::uint64_t id) {
    connections_.erase(id);
}

StreamSlot ServerState::take_stream(const std::string& owner) {
    if (stream_count_ >= limits.max_event_streams) {
        return StreamSlot::AllFull;
    }
    // The total is checked first, so a refusal there adds no entry for the owner; operator[]
    // starts a new owner at 0.
    std::size_t& owned = streams_per_owner_[owner];
    if (owned >= limits.max_event_streams_per_origin) {
        return StreamSlot::OriginFull;
    }
    ++owned;
    ++stream_count_;
    return StreamSlot::Taken;
}

void ServerState::add_stream(std::uint64_t id, std::weak_ptr<EventSink> stream) {
    streams_.emplace(id, std::move(stream));
}

void ServerState::release_stream(std::uint64_t id, const std::string& owner) {
    streams_.erase(id);
    const auto owned = streams_per_owner_.find(owner);
    // Dropping the entry at 0 keeps past owners from piling up: an owner with 2 streams goes to 1,
    // then disappears.
    if (owned != streams_per_owner_.end() && --owned->second == 0) {
        streams_per_owner_.erase(owned);
    }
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
