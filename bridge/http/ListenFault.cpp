#include "bridge/http/ListenFault.h"

#include <boost/asio/error.hpp>

namespace bridge {

std::string listen_fault(const boost::system::error_code& error, std::uint16_t port) {
    // Windows answers "access denied" where another program holds the port for its exclusive
    // use.
    if (error == boost::asio::error::address_in_use || error == boost::asio::error::access_denied) {
        return "cannot listen on port " + std::to_string(port) +
               ": another program is using it. Choose a free port with \"port\" in the "
               "bridge's config (or --port).";
    }
    return "cannot listen on port " + std::to_string(port) + ": " + error.message();
}

}  // namespace bridge
