#pragma once
// Accepts the connections on one address and port, each into an HTTP session: served while
// the server holds fewer than its cap, refused with a 503 for a while past it, and hung up on
// at once beyond that.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>

#include "bridge/http/ServerState.h"

namespace bridge {

class Listener {
  public:
    /// Binds and listens; throws boost::system::system_error when it cannot. `state` is used
    /// only once accept() is called.
    Listener(boost::asio::io_context& ioc, ServerState& state,
             const boost::asio::ip::address& address, std::uint16_t port);

    std::uint16_t port() const;
    void accept();
    void stop();

  private:
    ServerState& state_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
};

}  // namespace bridge
