#include "bridge/windows/SessionsWindows.h"

#include <windows.h>
// windows.h first: the Terminal Services header builds on its types.
#include <wtsapi32.h>

namespace bridge {
namespace {

/// Remote Desktop Session Host (and the multi-session client editions) report the terminal
/// suite without the single-user one that a desktop with Remote Desktop enabled reports.
/// GetSystemMetrics(SM_REMOTESESSION) would only tell whether this session is remote.
bool terminal_server() {
    OSVERSIONINFOEXW terminal{};
    terminal.dwOSVersionInfoSize = sizeof(terminal);
    terminal.wSuiteMask = VER_SUITE_TERMINAL;
    const DWORDLONG has = VerSetConditionMask(0, VER_SUITENAME, VER_AND);
    if (!VerifyVersionInfoW(&terminal, VER_SUITENAME, has)) {
        return false;
    }
    OSVERSIONINFOEXW single{};
    single.dwOSVersionInfoSize = sizeof(single);
    single.wSuiteMask = VER_SUITE_SINGLEUSERTS;
    return !VerifyVersionInfoW(&single, VER_SUITENAME, has);
}

std::size_t sessions_with_a_user() {
    WTS_SESSION_INFOW* sessions = nullptr;
    DWORD count = 0;
    if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) {
        return 0;
    }
    std::size_t with_user = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (sessions[i].State != WTSActive && sessions[i].State != WTSDisconnected) {
            continue;
        }
        LPWSTR user = nullptr;
        DWORD size = 0;
        if (WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, sessions[i].SessionId,
                                        WTSUserName, &user, &size)) {
            if (user != nullptr && user[0] != L'\0') {
                ++with_user;
            }
            WTSFreeMemory(user);
        }
    }
    WTSFreeMemory(sessions);
    return with_user;
}

}  // namespace

SessionsSeen sessions_seen() {
    return {.terminal_server = terminal_server(), .user_sessions = sessions_with_a_user()};
}

SharedComputerPolicy shared_computer_policy() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS status =
        RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\Tavrin", L"BridgeOnSharedComputer",
                     RRF_RT_REG_DWORD, nullptr, &value, &size);
    return status == ERROR_SUCCESS && value == 1 ? SharedComputerPolicy::StartBridge
                                                 : SharedComputerPolicy::NotSet;
}

}  // namespace bridge
