/*
 * Carries the same TCP calls over Winsock. The first connect_loopback() starts Winsock for the
 * process, and the other functions rely on that, since they work on a handle it returned. Handles
 * travel as integers and are turned back into SOCKET by native() at each call.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "sim/Socket.h"

namespace sim {

namespace {

// Winsock serves a process only between WSAStartup and WSACleanup.
class WinsockSession {
  public:
    WinsockSession() {
        WSADATA data{};
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockSession() {
        // Only a successful WSAStartup may be paired with WSACleanup.
        if (started_) {
            WSACleanup();
        }
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool started() const { return started_; }

  private:
    bool started_ = false;
};

// Turns a Winsock error code into the system's message. FormatMessageA allocates the buffer
// itself, so it is copied and then released with LocalFree. The trailing line break is cut off,
// and a code without a message gives its number, such as "Winsock error 12345".
std::string error_text(int code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = length > 0 ? std::string(text, length) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message.empty() ? "Winsock error " + std::to_string(code) : message;
}

SOCKET native(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

}  // namespace

tl::expected<SocketHandle, std::string> connect_loopback(std::uint16_t port) {
    // Built once, on the first call, even when threads race, and destroyed at normal process exit.
    // A failed start is kept too, so later calls report it again without retrying.
    static const WinsockSession session;
    if (!session.started()) {
        return tl::unexpected(std::string("Winsock did not start"));
    }
    // The flag keeps child processes from inheriting the handle.
    const SOCKET socket =
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        return tl::unexpected("socket: " + error_text(WSAGetLastError()));
    }
    const BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The error is read before closesocket(), which may replace the last error.
        const std::string why = error_text(WSAGetLastError());
        ::closesocket(socket);
        return tl::unexpected(why);
    }
    return static_cast<SocketHandle>(socket);
}

std::ptrdiff_t receive_some(SocketHandle socket, std::uint8_t* into, std::size_t size) {
    // SOCKET_ERROR is -1, so a failure stays negative when widened to ptrdiff_t.
    return ::recv(native(socket), reinterpret_cast<char*>(into), static_cast<int>(size), 0);
}

std::ptrdiff_t send_some(SocketHandle socket, const std::uint8_t* data, std::size_t size) {
    return ::send(native(socket), reinterpret_cast<const char*>(data), static_cast<int>(size), 0);
}

void acknowledge_now(SocketHandle) {
    // Winsock acknowledges at its own pace; the card's answers are only a little later for it.
}

void shut_down(SocketHandle socket) {
    ::shutdown(native(socket), SD_BOTH);
}

void close_socket(SocketHandle socket) {
    ::closesocket(native(socket));
}

void abort_socket(SocketHandle socket) {
    // Lingering with a timeout of 0 turns the close into a reset.
    const linger abort{1, 0};
    ::setsockopt(native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                 sizeof abort);
    ::closesocket(native(socket));
}

}  // namespace sim
