/*
 * Decides from the session facts and the machine policy whether the logon launcher starts the
 * bridge, and words the reason. The text in shared doubles as the flag: while it is empty the
 * bridge starts and the policy is not consulted.
 */
#include "bridge/windows/SharedComputer.h"

namespace bridge {

LogonDecision logon_start(const SessionsSeen& seen, SharedComputerPolicy policy) {
    std::string shared;
    // A terminal server counts as shared even with one user logged on, so the session count is not
    // looked at then.
    if (seen.terminal_server) {
        shared = "this computer is a terminal server (more than one user's session at once)";
    } else if (seen.user_sessions > 1) {
        shared = std::to_string(seen.user_sessions) + " users have a session on this computer";
    }
    if (shared.empty()) {
        return {LogonStart::Start, ""};
    }
    if (policy == SharedComputerPolicy::StartBridge) {
        return {LogonStart::Start,
                shared +
                    "; the machine policy BridgeOnSharedComputer starts the bridge anyway "
                    "(it serves only this session's user)"};
    }
    return {LogonStart::Skip,
            shared +
                ": mykad-bridge is not started, since every session shares its port. Pages "
                "read the card through the Tavrin extension (mykad-host). An administrator "
                "may set the DWORD BridgeOnSharedComputer=1 under "
                "HKLM\\SOFTWARE\\Policies\\Tavrin to start it all the same."};
}

}  // namespace bridge
