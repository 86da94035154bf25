#pragma once
// The bridge's HTTP server: listens on 127.0.0.1 and ::1 only, answers through the Handler,
// runs card reads on a thread of their own (one at a time), and feeds event streams from the
// card side's events. Inside, a Listener per address hands each connection to an HttpSession,
// which hands a stream request over to an EventStreamSession.
//
//   Server(policy, card, limits, log)   binds both addresses (port 0: one free port for both)
//   port()                              the port bound
//   run(signals)                        serves until stop() (or SIGINT/SIGTERM when handled)
//   stop()                              from any thread: closes everything, run() returns

#include <cstdint>
#include <memory>

#include "bridge/CardAccess.h"
#include "bridge/LogSink.h"
#include "bridge/http/Limits.h"
#include "bridge/policy/Policy.h"

namespace bridge {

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
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace bridge
