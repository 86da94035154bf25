/*
 * Turns two lookups, the connection's owner and the bridge's own user, into one verdict. The
 * checks run in order and the first that fails gives the reason for the log, so only a match of
 * both account and session is served.
 */
#include "bridge/peer/PeerVerdict.h"

namespace bridge {

std::string user_text(const LocalUser& user) {
    return user.session ? user.account + " session " + std::to_string(*user.session) : user.account;
}

PeerVerdict judge_peer(const PeerLookup& owner, const PeerLookup& self) {
    if (!self) {
        return {PeerAccess::Refused, "the bridge's own user is unknown: " + self.error(),
                owner ? user_text(*owner) : ""};
    }
    if (!owner) {
        return {PeerAccess::Refused, "peer owner not found: " + owner.error(), ""};
    }
    if (owner->account != self->account) {
        return {PeerAccess::Refused,
                "peer is another user (" + user_text(*owner) + ", the bridge runs as " +
                    user_text(*self) + ")",
                user_text(*owner)};
    }
    // Two empty sessions compare equal, so on Linux the account alone decides; the same SID in
    // sessions 1 and 2 is refused.
    if (owner->session != self->session) {
        return {PeerAccess::Refused,
                "peer is in another session (" + user_text(*owner) + ", the bridge runs in " +
                    user_text(*self) + ")",
                user_text(*owner)};
    }
    return {PeerAccess::Served, "peer is " + user_text(*owner), user_text(*owner)};
}

}  // namespace bridge
