#pragma once
// Whether the logon launcher starts the bridge. On a computer where more than one user has a
// session at once (a terminal server, a multi-session host, users switched without logging
// off), every session shares the loopback addresses: one session's bridge would hold the port
// for all of them, and a page in another session would reach the first session's reader. There
// the extension's channel (mykad-host, one per user and browser, no port) is the one to use, and
// the bridge starts only where the machine's policy asks for it.
//
//   SessionsSeen           what the system says of its sessions
//   logon_start(seen, p)   whether to start the bridge, and the log line that says why

#include <cstddef>
#include <string>

namespace bridge {

struct SessionsSeen {
    bool terminal_server = false;   // Remote Desktop Session Host, or a multi-session edition
    std::size_t user_sessions = 0;  // sessions with a user logged on, this one included
};

/// The machine policy HKLM\SOFTWARE\Policies\Tavrin, value BridgeOnSharedComputer (DWORD 1).
enum class SharedComputerPolicy { NotSet, StartBridge };

enum class LogonStart { Start, Skip };

struct LogonDecision {
    LogonStart start = LogonStart::Start;
    std::string reason;  // empty when there is nothing to say: a computer of one user
};

LogonDecision logon_start(const SessionsSeen& seen, SharedComputerPolicy policy);

}  // namespace bridge
