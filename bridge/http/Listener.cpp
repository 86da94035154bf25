#include "bridge/http/Listener.h"

#include "bridge/http/HttpSession.h"

namespace bridge {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

/// Connections past the cap that still get a 503 before the server just hangs up.
constexpr std::size_t REFUSALS = 64;

/// How long the listener waits before accepting again when the process is out of descriptors.
constexpr auto ACCEPT_RETRY = 100ms;

}  // namespace

Listener::Listener(net::io_context& ioc, ServerState& state, const net::ip::address& address,
                   std::uint16_t port)
    : state_(state), acceptor_(ioc), retry_(ioc) {
    const tcp::endpoint endpoint(address, port);
    acceptor_.open(endpoint.protocol());
#ifdef _WIN32
    // Windows' SO_REUSEADDR would let a second program bind a port that is listening, and take
    // some of its connections: exclusive use makes a taken port an error, as elsewhere. Ignored
    // where the system does not know the option.
    boost::system::error_code unsupported;
    acceptor_.set_option(
        net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), unsupported);
#else
    acceptor_.set_option(net::socket_base::reuse_address(true));
#endif
    if (address.is_v6()) {
        acceptor_.set_option(net::ip::v6_only(true));
    }
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
}

std::uint16_t Listener::port() const {
    return acceptor_.local_endpoint().port();
}

void Listener::accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || state_.shut) {
            return;
        }
        if (ec) {
            // Out of descriptors, most likely: wait rather than spin until some are freed.
            state_.log("accept failed: " + ec.message());
            retry_.expires_after(ACCEPT_RETRY);
            retry_.async_wait([this](boost::system::error_code wait_ec) {
                if (!wait_ec && !state_.shut) {
                    accept();
                }
            });
            return;
        }
        const std::size_t held = state_.connections();
        if (held >= state_.limits.max_connections + REFUSALS) {
            socket.close(ec);  // past even the polite refusals: hang up at once
        } else {
            const Admission admission =
                held >= state_.limits.max_connections ? Admission::Refuse : Admission::Serve;
            std::make_shared<HttpSession>(std::move(socket), state_, admission)->start();
        }
        accept();
    });
}

void Listener::stop() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
}

}  // namespace bridge
