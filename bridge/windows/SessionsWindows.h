#pragma once
// What Windows says of its sessions and of the machine's policy, for the logon launcher
// (SharedComputer.h). Windows only.
//
//   sessions_seen()            a terminal server, and how many sessions have a user
//   shared_computer_policy()   HKLM\SOFTWARE\Policies\Tavrin, BridgeOnSharedComputer

#include "bridge/windows/SharedComputer.h"

namespace bridge {

SessionsSeen sessions_seen();

SharedComputerPolicy shared_computer_policy();

}  // namespace bridge
