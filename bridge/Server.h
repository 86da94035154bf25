#pragma once
// The bridge's HTTP server: listens on 127.0.0.1 and ::1 only, answers through the Handler,
// runs card reads on a thread of their own (one at a time), and feeds event streams from the
// card side's events.
//
//   Server(policy, card, limits, log)   binds both addresses (port 0: one free port for both)
//   port()                              the port bound
//   run(signals)                        serves until stop() (or SIGINT/SIGTERM when handled)
//   stop()                              from any thread: closes everything, run() returns

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "bridge/CardAccess.h"
#include "bridge/Policy.h"

namespace bridge {

using namespace std::chrono_literals;

/// What one client may hold or take. Tests shorten the times.
struct Limits {
    std::chrono::milliseconds header_timeout = 10s;  // a request's headers (and body) complete
    std::chrono::milliseconds idle_timeout = 30s;    // between requests on one connection
    std::chrono::milliseconds keep_alive = 15s;      // an event stream's comment after silence
    std::size_t max_connections = 256;
    std::size_t max_event_streams = 8;
    std::size_t max_body = 4 * 1024;
    std::size_t max_header = 8 * 1024;
};

/// One line per answer (origin, method, endpoint, status) or server event; never card data.
using LogSink = std::function<void(std::string_view line)>;

enum class Signals { Handle, Ignore };

class Server {
  public:
    /// Throws std::system_error when 127.0.0.1 cannot be bound.
    Server(Policy policy, CardAccess& card, Limits limits, LogSink log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const;
    void run(Signals signals = Signals::Ignore);
    void stop();

  private:
    friend class Session;
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace bridge
