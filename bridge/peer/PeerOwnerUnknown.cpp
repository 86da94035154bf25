// A system where the bridge cannot ask who owns a connection: nobody is served card data over
// the port, and the log says why. The extension's channel (mykad-host) has no such question.

#include "bridge/peer/PeerOwner.h"

namespace bridge {

PeerLookup peer_owner(const boost::asio::ip::tcp::endpoint&,
                      const boost::asio::ip::tcp::endpoint&) {
    return tl::unexpected(std::string("this system does not tell who owns a connection"));
}

PeerLookup bridge_user() {
    return tl::unexpected(std::string("this system does not tell who owns a connection"));
}

}  // namespace bridge
