// Whom the bridge serves card data: the decision over an owner found or not, the Windows owner
// table's rows, and the real lookup of this very process's own connection on this system.

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <iostream>
#include <map>
#include <memory>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

#include "bridge/peer/PeerOwner.h"
#include "bridge/peer/PeerVerdict.h"
#include "bridge/peer/TcpOwnerRows.h"

namespace bridge {
namespace {

namespace ip = boost::asio::ip;

const LocalUser ALICE{.account = "S-1-5-21-1-2-3-1001", .session = 1};
const LocalUser ALICE_AGAIN{.account = "S-1-5-21-1-2-3-1001", .session = 2};
const LocalUser BOB{.account = "S-1-5-21-1-2-3-1002", .session = 1};
const LocalUser UID_1000{.account = "uid 1000", .session = std::nullopt};
const LocalUser UID_65534{.account = "uid 65534", .session = std::nullopt};

PeerLookup not_found(const char* why) {
    return tl::unexpected(std::string(why));
}

TEST(PeerVerdict, OnlyTheBridgesOwnUserInItsOwnSessionIsServed) {
    struct Case {
        const char* what;
        PeerLookup owner;
        PeerLookup self;
        PeerAccess access;
        const char* reason;  // a part of the log's reason
    };
    const Case cases[] = {
        {"same uid", UID_1000, UID_1000, PeerAccess::Served, "peer is uid 1000"},
        {"another uid", UID_65534, UID_1000, PeerAccess::Refused,
         "peer is another user (uid 65534, the bridge runs as uid 1000)"},
        {"same SID and session", ALICE, ALICE, PeerAccess::Served, "peer is S-1-5-21-1-2-3-1001"},
        {"another SID", BOB, ALICE, PeerAccess::Refused, "peer is another user"},
        {"same SID, another session", ALICE_AGAIN, ALICE, PeerAccess::Refused,
         "peer is in another session (S-1-5-21-1-2-3-1001 session 2, the bridge runs in "
         "S-1-5-21-1-2-3-1001 session 1)"},
        {"owner not found", not_found("no such socket"), UID_1000, PeerAccess::Refused,
         "peer owner not found: no such socket"},
        {"own user unknown", UID_1000, not_found("no token"), PeerAccess::Refused,
         "the bridge's own user is unknown: no token"},
    };
    for (const Case& c : cases) {
        const PeerVerdict verdict = judge_peer(c.owner, c.self);
        EXPECT_EQ(verdict.access, c.access) << c.what;
        EXPECT_NE(verdict.reason.find(c.reason), std::string::npos)
            << c.what << ": " << verdict.reason;
    }
}

ip::tcp::endpoint at(const char* address, std::uint16_t port) {
    return {ip::make_address(address), port};
}

TEST(TcpOwnerRows, TheRowWhoseLocalEndIsThePeerNamesItsProcess) {
    const ip::tcp::endpoint bridge = at("127.0.0.1", 24880);
    const ip::tcp::endpoint peer = at("127.0.0.1", 50001);
    const ip::tcp::endpoint bridge6 = at("::1", 24880);
    const ip::tcp::endpoint peer6 = at("::1", 50001);
    const std::map<std::uint32_t, PeerLookup> processes = {
        {100, ALICE}, {200, BOB}, {300, not_found("OpenProcess failed (error 5)")}};
    const ProcessUser user_of = [&](std::uint32_t pid) {
        const auto found = processes.find(pid);
        return found == processes.end() ? not_found("no such process") : found->second;
    };
    struct Case {
        const char* what;
        std::vector<TcpOwnerRow> rows;
        ip::tcp::endpoint peer;
        ip::tcp::endpoint bridge;
        PeerLookup expected;
    };
    const Case cases[] = {
        {"the client's row", {{bridge, peer, 1}, {peer, bridge, 100}}, peer, bridge, ALICE},
        {"another user's client", {{peer, bridge, 200}, {bridge, peer, 100}}, peer, bridge, BOB},
        {"the bridge's own row alone is not the client's",
         {{bridge, peer, 100}},
         peer,
         bridge,
         not_found("no connection from 127.0.0.1 port 50001 in the TCP table")},
        {"another port of the same address",
         {{at("127.0.0.1", 50002), bridge, 100}},
         peer,
         bridge,
         not_found("no connection from 127.0.0.1 port 50001 in the TCP table")},
        {"a connection to another server",
         {{peer, at("127.0.0.1", 8080), 100}},
         peer,
         bridge,
         not_found("no connection from 127.0.0.1 port 50001 in the TCP table")},
        {"a process that cannot be opened",
         {{peer, bridge, 300}},
         peer,
         bridge,
         not_found("process 300: OpenProcess failed (error 5)")},
        {"a connection without a process",
         {{peer, bridge, 0}},
         peer,
         bridge,
         not_found("the connection has no owning process")},
        {"IPv6", {{peer6, bridge6, 200}, {peer, bridge, 100}}, peer6, bridge6, BOB},
        {"IPv4 rows for an IPv6 peer",
         {{peer, bridge, 100}},
         peer6,
         bridge6,
         not_found("no connection from ::1 port 50001 in the TCP table")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(owner_of_row(c.rows, c.peer, c.bridge, user_of), c.expected) << c.what;
    }
}

/// A connection of this process to itself: the server's end and the client's end.
struct LoopbackPair {
    explicit LoopbackPair(const ip::address& address)
        : acceptor(ioc, ip::tcp::endpoint(address, 0)), client(ioc), server(ioc) {
        client.connect(acceptor.local_endpoint());
        acceptor.accept(server);
        // The bridge asks once the request is in, so the client has written to its socket: Wine's
        // table names a socket's process only once that process has used it.
        const char byte = 'G';
        boost::asio::write(client, boost::asio::buffer(&byte, 1));
        char read = 0;
        boost::asio::read(server, boost::asio::buffer(&read, 1));
    }
    boost::asio::io_context ioc;
    ip::tcp::acceptor acceptor;
    ip::tcp::socket client;
    ip::tcp::socket server;
};

bool under_wine() {
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// What the bridge asks at a connection, asked for real: this process is the bridge's own user.
TEST(PeerOwner, ThisProcessIsTheBridgesOwnUserOnEitherAddress) {
    const PeerLookup self = bridge_user();
    ASSERT_TRUE(self) << self.error();
    for (const char* address : {"127.0.0.1", "::1"}) {
        std::unique_ptr<LoopbackPair> pair;
        try {
            pair = std::make_unique<LoopbackPair>(ip::make_address(address));
        } catch (const boost::system::system_error& error) {
            // A system without IPv6 has no ::1; the bridge then listens on 127.0.0.1 alone.
            std::cout << "no connection on " << address << ": " << error.what() << '\n';
            continue;
        }
        const PeerLookup owner =
            peer_owner(pair->server.remote_endpoint(), pair->server.local_endpoint());
        if (!owner && address == std::string_view("::1") && under_wine()) {
            // Wine's IPv6 table leaves loopback connections out: such a client is refused.
            std::cout << "::1 under Wine: " << owner.error() << '\n';
            EXPECT_EQ(judge_peer(owner, self).access, PeerAccess::Refused);
            continue;
        }
        ASSERT_TRUE(owner) << address << ": " << owner.error();
        EXPECT_EQ(*owner, *self) << address;
        EXPECT_EQ(judge_peer(owner, self).access, PeerAccess::Served) << address;
        // Asked the other way round, the bridge's own end is no client of the bridge.
        const PeerLookup reversed =
            peer_owner(pair->server.local_endpoint(),
                       ip::tcp::endpoint(
                           pair->server.remote_endpoint().address(),
                           static_cast<std::uint16_t>(pair->server.remote_endpoint().port() ^ 1)));
        EXPECT_FALSE(reversed) << address;
    }
}

}  // namespace
}  // namespace bridge
