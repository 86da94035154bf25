#pragma once
// Who owns the other end of a loopback TCP connection, asked of the system: on Linux the
// kernel's socket diagnostics (SockDiag.h), on Windows the TCP table with its owning processes
// (TcpOwnerRows.h). One question per connection; the answer holds for the connection's life.
//
//   peer_owner(peer, bridge)   the user of the socket whose local end is `peer` and whose
//                              remote end is `bridge`, or why it cannot be told
//   bridge_user()              the user (and session) this process runs as

#include <boost/asio/ip/tcp.hpp>

#include "bridge/peer/PeerVerdict.h"

namespace bridge {

PeerLookup peer_owner(const boost::asio::ip::tcp::endpoint& peer,
                      const boost::asio::ip::tcp::endpoint& bridge);

PeerLookup bridge_user();

}  // namespace bridge
