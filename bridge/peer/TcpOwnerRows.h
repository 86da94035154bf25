#pragma once
// Windows names no socket's user, only the process that owns each TCP connection: the owner of
// a client's connection is the process of the row whose local end is the client and whose remote
// end is the bridge, and its user and logon session are that process's. Pure over the rows and
// the process lookup, so that a table of cases can feed both.
//
//   TcpOwnerRow                               one row of the owner table
//   owner_of_row(rows, peer, bridge, user_of) the peer's user, or why it cannot be told

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <vector>

#include "bridge/peer/PeerVerdict.h"

namespace bridge {

struct TcpOwnerRow {
    boost::asio::ip::tcp::endpoint local;
    boost::asio::ip::tcp::endpoint remote;
    std::uint32_t pid = 0;
};

/// The user of a process, or why it cannot be told (a process that cannot be opened).
using ProcessUser = std::function<PeerLookup(std::uint32_t pid)>;

PeerLookup owner_of_row(const std::vector<TcpOwnerRow>& rows,
                        const boost::asio::ip::tcp::endpoint& peer,
                        const boost::asio::ip::tcp::endpoint& bridge, const ProcessUser& user_of);

}  // namespace bridge
