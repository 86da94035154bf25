/*
 * Works in two steps: a search of the owner table for the client's row, then the caller's lookup
 * on that row's process id. Either step can fail, and the failure comes back as a message.
 */
#include "bridge/peer/TcpOwnerRows.h"

#include <algorithm>

namespace bridge {

PeerLookup owner_of_row(const std::vector<TcpOwnerRow>& rows,
                        const boost::asio::ip::tcp::endpoint& peer,
                        const boost::asio::ip::tcp::endpoint& bridge, const ProcessUser& user_of) {
    // Both ends must match, address and port: on one machine the bridge's own row has the same two
    // ends swapped, and it would name the bridge's process.
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const TcpOwnerRow& r) {
        return r.local == peer && r.remote == bridge;
    });
    if (row == rows.end()) {
        return tl::unexpected("no connection from " + peer.address().to_string() + " port " +
                              std::to_string(peer.port()) + " in the TCP table");
    }
    // The system's idle process stands for connections whose owner has gone.
    if (row->pid == 0) {
        return tl::unexpected(std::string("the connection has no owning process"));
    }
    PeerLookup user = user_of(row->pid);
    if (!user) {
        return tl::unexpected("process " + std::to_string(row->pid) + ": " + user.error());
    }
    return user;
}

}  // namespace bridge
