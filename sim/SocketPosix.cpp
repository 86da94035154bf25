/*
 * Carries the TCP calls of the virtual card over POSIX sockets. connect_loopback() hands out a
 * plain descriptor that the caller owns until close_socket() or abort_socket() gives it back; the
 * other calls only borrow it. Failure to connect comes back as text, while receiving and sending
 * return a negative count.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/Socket.h"

namespace sim {

tl::expected<SocketHandle, std::string> connect_loopback(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return tl::unexpected(std::string("socket: ") + std::strerror(errno));
    }
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The text is taken before close(), which may overwrite errno.
        const std::string why = std::strerror(errno);
        ::close(socket);
        return tl::unexpected(why);
    }
    return socket;
}

std::ptrdiff_t receive_some(SocketHandle socket, std::uint8_t* into, std::size_t size) {
    while (true) {
        const ssize_t got = ::recv(socket, into, size, 0);
        // A signal that interrupts the call before any byte came is no error, so the call is
        // repeated. Zero, the end of the stream, returns at once.
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

std::ptrdiff_t send_some(SocketHandle socket, const std::uint8_t* data, std::size_t size) {
    while (true) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR) {
            return sent;
        }
    }
}

void acknowledge_now(SocketHandle socket) {
    // The kernel re-enables the delayed-ACK timer after every receive.
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// The descriptor stays open here, so it must still be closed afterwards.
void shut_down(SocketHandle socket) {
    ::shutdown(socket, SHUT_RDWR);
}

void close_socket(SocketHandle socket) {
    ::close(socket);
}

void abort_socket(SocketHandle socket) {
    // Lingering on with a timeout of 0 makes close() drop unsent data and send a reset.
    const linger abort{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(socket);
}

}  // namespace sim
