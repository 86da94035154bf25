#pragma once
// Whether the bridge serves the user at the other end of a connection. A loopback port is open
// to every user of the computer, while the card in the reader belongs to the person who started
// the bridge: card data and events go only to a connection of that same user.
//
//   LocalUser               an account ("uid 1000", or a Windows SID) and its logon session
//   PeerLookup              the connection's owner, or why it could not be found
//   judge_peer(owner, self) Served only when the owner is found and is `self`

#include <cstdint>
#include <optional>
#include <string>
#include <tl/expected.hpp>

namespace bridge {

struct LocalUser {
    std::string account;                   // "uid 1000" on Linux, the user's SID on Windows
    std::optional<std::uint32_t> session;  // the Windows logon session; none on Linux
    bool operator==(const LocalUser&) const = default;
};

/// Who owns a socket, or why nobody could be named (which the bridge takes as another user).
using PeerLookup = tl::expected<LocalUser, std::string>;

enum class PeerAccess { Served, Refused };

struct PeerVerdict {
    PeerAccess access = PeerAccess::Refused;
    std::string reason;  // for the log: who the peer is, and why it is refused
    std::string user;    // the peer's user as user_text names it; "" when not found
};

/// A peer is served only when its owner is known and is the bridge's own user in the same
/// session; a bridge whose own user cannot be told serves nobody.
PeerVerdict judge_peer(const PeerLookup& owner, const PeerLookup& self);

/// The user as the log names it: "uid 1000", "S-1-5-21-... session 2".
std::string user_text(const LocalUser& user);

}  // namespace bridge
