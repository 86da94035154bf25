// Windows: the TCP table with owning processes names the client's process (TcpOwnerRows.h); its
// token names the user and its logon session the session. A process that cannot be opened is
// taken for another user's.

#include <winsock2.h>
// Winsock before windows.h,
#include <windows.h>
// and both before the IP helper's and the security headers.
#include <iphlpapi.h>
#include <sddl.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "bridge/peer/PeerOwner.h"
#include "bridge/peer/TcpOwnerRows.h"

namespace bridge {
namespace {

namespace ip = boost::asio::ip;

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

std::string error_text(const char* what, DWORD code) {
    return std::string(what) + " failed (error " + std::to_string(code) + ")";
}

/// The table of `family` (AF_INET or AF_INET6) with each connection's process, or nothing.
std::vector<std::byte> owner_table(ULONG family) {
    std::vector<std::byte> table;
    DWORD size = 0;
    // The table may grow between the call that sizes it and the one that fills it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        table.resize(size);
        const DWORD status = GetExtendedTcpTable(size == 0 ? nullptr : table.data(), &size, FALSE,
                                                 family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (status == NO_ERROR) {
            return table;
        }
        if (status != ERROR_INSUFFICIENT_BUFFER) {
            break;
        }
    }
    return {};
}

ip::tcp::endpoint v4_endpoint(DWORD address, DWORD port) {
    return {ip::address_v4(ntohl(address)), ntohs(static_cast<u_short>(port))};
}

ip::tcp::endpoint v6_endpoint(const UCHAR (&address)[16], DWORD scope, DWORD port) {
    ip::address_v6::bytes_type bytes{};
    std::copy(std::begin(address), std::end(address), bytes.begin());
    return {ip::address_v6(bytes, scope), ntohs(static_cast<u_short>(port))};
}

/// The rows of a table whose count (a DWORD) comes first and whose rows start at `first`:
/// copied out, never past the bytes the system filled.
template <typename Row>
std::vector<Row> rows_in(const std::vector<std::byte>& table, std::size_t first) {
    DWORD count = 0;
    if (table.size() < sizeof(count)) {
        return {};
    }
    std::memcpy(&count, table.data(), sizeof(count));
    std::vector<Row> rows;
    for (std::size_t i = 0; i < count && first + (i + 1) * sizeof(Row) <= table.size(); ++i) {
        Row row;
        std::memcpy(&row, table.data() + first + i * sizeof(Row), sizeof(Row));
        rows.push_back(row);
    }
    return rows;
}

std::vector<TcpOwnerRow> rows_of(bool v4) {
    std::vector<TcpOwnerRow> rows;
    const std::vector<std::byte> table = owner_table(v4 ? AF_INET : AF_INET6);
    if (table.empty()) {
        return rows;
    }
    if (v4) {
        for (const MIB_TCPROW_OWNER_PID& r :
             rows_in<MIB_TCPROW_OWNER_PID>(table, offsetof(MIB_TCPTABLE_OWNER_PID, table))) {
            rows.push_back({v4_endpoint(r.dwLocalAddr, r.dwLocalPort),
                            v4_endpoint(r.dwRemoteAddr, r.dwRemotePort), r.dwOwningPid});
        }
    } else {
        for (const MIB_TCP6ROW_OWNER_PID& r :
             rows_in<MIB_TCP6ROW_OWNER_PID>(table, offsetof(MIB_TCP6TABLE_OWNER_PID, table))) {
            rows.push_back({v6_endpoint(r.ucLocalAddr, r.dwLocalScopeId, r.dwLocalPort),
                            v6_endpoint(r.ucRemoteAddr, r.dwRemoteScopeId, r.dwRemotePort),
                            r.dwOwningPid});
        }
    }
    return rows;
}

/// The user's SID, as text, of a process already opened.
PeerLookup user_of_process(HANDLE process, DWORD session) {
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw_token)) {
        return tl::unexpected(error_text("OpenProcessToken", GetLastError()));
    }
    const OwnedHandle token(raw_token);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        return tl::unexpected(error_text("GetTokenInformation", GetLastError()));
    }
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(user->User.Sid, &text)) {
        return tl::unexpected(error_text("ConvertSidToStringSid", GetLastError()));
    }
    LocalUser found{.account = text, .session = session};
    LocalFree(text);
    return found;
}

PeerLookup user_of_pid(std::uint32_t pid) {
    DWORD session = 0;
    if (!ProcessIdToSessionId(pid, &session)) {
        return tl::unexpected(error_text("ProcessIdToSessionId", GetLastError()));
    }
    const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) {
        return tl::unexpected(error_text("OpenProcess", GetLastError()));
    }
    return user_of_process(process.get(), session);
}

}  // namespace

PeerLookup peer_owner(const ip::tcp::endpoint& peer, const ip::tcp::endpoint& bridge) {
    const std::vector<TcpOwnerRow> rows = rows_of(peer.address().is_v4());
    if (rows.empty()) {
        return tl::unexpected(std::string("the TCP owner table could not be read"));
    }
    return owner_of_row(rows, peer, bridge, user_of_pid);
}

PeerLookup bridge_user() {
    return user_of_pid(GetCurrentProcessId());
}

}  // namespace bridge
