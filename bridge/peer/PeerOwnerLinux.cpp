// Linux: the kernel names the owner of the client's socket (SockDiag.h).

#include <unistd.h>

#include <algorithm>

#include "bridge/peer/PeerOwner.h"
#include "bridge/peer/SockDiag.h"

namespace bridge {
namespace {

void put_address(const boost::asio::ip::address& address, std::array<std::uint8_t, 16>& out) {
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        std::copy(bytes.begin(), bytes.end(), out.begin());
    } else {
        const auto bytes = address.to_v6().to_bytes();
        std::copy(bytes.begin(), bytes.end(), out.begin());
    }
}

LocalUser user_of(std::uint32_t uid) {
    return LocalUser{.account = "uid " + std::to_string(uid), .session = std::nullopt};
}

}  // namespace

PeerLookup peer_owner(const boost::asio::ip::tcp::endpoint& peer,
                      const boost::asio::ip::tcp::endpoint& bridge) {
    if (peer.address().is_v4() != bridge.address().is_v4()) {
        return tl::unexpected(std::string("the two ends are of different address families"));
    }
    // The client's socket: its own end is the peer, its remote end the bridge.
    FourTuple tuple;
    tuple.family = peer.address().is_v4() ? IpFamily::V4 : IpFamily::V6;
    put_address(peer.address(), tuple.local_address);
    tuple.local_port = peer.port();
    put_address(bridge.address(), tuple.remote_address);
    tuple.remote_port = bridge.port();
    return ask_sock_diag(tuple).map(user_of);
}

PeerLookup bridge_user() {
    return user_of(::geteuid());
}

}  // namespace bridge
