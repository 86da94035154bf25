#pragma once
// What one client may hold or take, and how the bridge words a size bound in its answers.
//
//   Limits              the bounds; tests shorten the times
//   size_text(bytes)    "4 KiB", "512 bytes": a bound as a page is told it

#include <chrono>
#include <cstddef>
#include <string>

namespace bridge {

using namespace std::chrono_literals;

struct Limits {
    std::chrono::milliseconds header_timeout = 10s;  // a request's headers (and body) complete
    std::chrono::milliseconds idle_timeout = 30s;    // between requests on one connection
    std::chrono::milliseconds keep_alive = 15s;      // an event stream's comment after silence
    std::size_t max_connections = 256;
    std::size_t max_event_streams = 16;
    // One origin (and local programs, counted as one more) may hold only part of the streams,
    // so that no page can take every slot from the others.
    std::size_t max_event_streams_per_origin = 4;
    // And one connecting user: a local program can claim any Origin, but not another user.
    std::size_t max_event_streams_per_user = 16;
    std::size_t max_body = 4 * 1024;
    std::size_t max_header = 8 * 1024;
};

std::string size_text(std::size_t bytes);

}  // namespace bridge
