/*
 * Finds the uid that owns one TCP socket by a single netlink exchange with the kernel.
 * ask_sock_diag opens a socket for the call, sends the bytes that sock_diag_request builds and
 * hands the one datagram it receives to sock_diag_owner. Building and parsing touch no socket;
 * they are tied together by the tuple and the sequence number, which must be the same in both. A
 * failure at any step comes back as text, never as a uid.
 */
#include "bridge/peer/SockDiag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bridge {
namespace {

// Sent as raw bytes, so the layout matters: the body must follow the 16-byte header with no gap.
struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 body;
};

std::size_t address_size(IpFamily family) {
    return family == IpFamily::V4 ? 4 : 16;
}

/// The kernel's socket id for `tuple`: "src" is the socket's own end.
inet_diag_sockid sock_id(const FourTuple& tuple) {
    // Zeroed first, since an IPv4 tuple fills just 4 of the 16 bytes of each address.
    inet_diag_sockid id{};
    // Ports go in network order: 8080 (0x1F90) is sent as the bytes 1F 90. The tuple keeps them in
    // host order, while its addresses are copied as they stand.
    id.idiag_sport = htons(tuple.local_port);
    id.idiag_dport = htons(tuple.remote_port);
    std::memcpy(id.idiag_src, tuple.local_address.data(), address_size(tuple.family));
    std::memcpy(id.idiag_dst, tuple.remote_address.data(), address_size(tuple.family));
    // No cookie is known beforehand, so the kernel is told to match by addresses and ports alone.
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return id;
}

bool same_socket(const inet_diag_sockid& id, const FourTuple& tuple) {
    const std::size_t size = address_size(tuple.family);
    return id.idiag_sport == htons(tuple.local_port) &&
           id.idiag_dport == htons(tuple.remote_port) &&
           std::memcmp(id.idiag_src, tuple.local_address.data(), size) == 0 &&
           std::memcmp(id.idiag_dst, tuple.remote_address.data(), size) == 0;
}

std::uint8_t family_code(IpFamily family) {
    return family == IpFamily::V4 ? AF_INET : AF_INET6;
}

std::string errno_text(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

/// Closes the netlink socket however the round trip ends.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor twice, perhaps after its number had been reused.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::vector<std::byte> sock_diag_request(const FourTuple& tuple, std::uint32_t sequence) {
    DiagRequest request{};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;  // one socket by its id, not a dump
    request.header.nlmsg_seq = sequence;
    request.body.sdiag_family = family_code(tuple.family);
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0U;
    request.body.id = sock_id(tuple);
    std::vector<std::byte> bytes(sizeof(request));
    std::memcpy(bytes.data(), &request, sizeof(request));
    return bytes;
}

// Each length is checked before the bytes it covers are read, and structures are copied out with
// memcpy because the span promises no alignment.
UidLookup sock_diag_owner(std::span<const std::byte> answer, const FourTuple& tuple,
                          std::uint32_t sequence) {
    nlmsghdr header{};
    if (answer.size() < sizeof(header)) {
        return tl::unexpected(std::string("the kernel's answer is cut short"));
    }
    std::memcpy(&header, answer.data(), sizeof(header));
    // nlmsg_len counts the header too: a value of 88 leaves a payload of 72 bytes. The lower bound
    // keeps the subtraction below from wrapping round.
    if (header.nlmsg_len < sizeof(header) || header.nlmsg_len > answer.size()) {
        return tl::unexpected(std::string("the kernel's answer has a wrong length"));
    }
    if (header.nlmsg_seq != sequence) {
        return tl::unexpected(std::string("the kernel answered another request"));
    }
    const std::span<const std::byte> payload =
        answer.subspan(sizeof(header), header.nlmsg_len - sizeof(header));
    if (header.nlmsg_type == NLMSG_ERROR) {
        nlmsgerr error{};
        // Only the leading error code is needed, so an answer that stops right after it is still
        // understood.
        if (payload.size() < sizeof(error.error)) {
            return tl::unexpected(std::string("the kernel's error is cut short"));
        }
        std::memcpy(&error.error, payload.data(), sizeof(error.error));
        // Compared, never passed to strerror as it came: any int may stand there.
        return tl::unexpected(error.error == -ENOENT ? std::string("no such socket")
                                                     : "the kernel refused the lookup (error " +
                                                           std::to_string(error.error) + ")");
    }
    if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY) {
        return tl::unexpected("the kernel's answer is of another kind (" +
                              std::to_string(header.nlmsg_type) + ")");
    }
    inet_diag_msg message{};
    // A longer payload is accepted, as attributes may follow the fixed part; they are ignored.
    if (payload.size() < sizeof(message)) {
        return tl::unexpected(std::string("the kernel's socket entry is cut short"));
    }
    std::memcpy(&message, payload.data(), sizeof(message));
    // The kernel's lookup can fall back to a listening socket on the same local port. Comparing
    // both ends keeps that listener's uid from being taken for the connection's owner.
    if (message.idiag_family != family_code(tuple.family) || !same_socket(message.id, tuple)) {
        return tl::unexpected(std::string("the kernel answered for another socket"));
    }
    return message.idiag_uid;
}

UidLookup ask_sock_diag(const FourTuple& tuple) {
    const Descriptor socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (socket.get() < 0) {
        return tl::unexpected(errno_text("no socket diagnostics", errno));
    }
    // The kernel answers at once; a bound keeps the I/O thread from ever waiting long.
    const timeval bound{.tv_sec = 1, .tv_usec = 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    // A constant is enough: each call has its own socket and sends one request on it.
    constexpr std::uint32_t SEQUENCE = 1;
    const std::vector<std::byte> request = sock_diag_request(tuple, SEQUENCE);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), request.data(), request.size(), 0,
                 reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) < 0) {
        return tl::unexpected(errno_text("socket diagnostics refused the request", errno));
    }
    alignas(nlmsghdr) std::array<std::byte, 8192> answer{};
    sockaddr_nl from{};
    socklen_t from_size = sizeof(from);
    const ssize_t got = ::recvfrom(socket.get(), answer.data(), answer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &from_size);
    // A wait that reaches the one-second bound also ends here, as a failed receive.
    if (got < 0) {
        return tl::unexpected(errno_text("socket diagnostics did not answer", errno));
    }
    // The kernel's netlink port is 0; a datagram from any other sender is dropped before its
    // content is parsed.
    if (from.nl_pid != 0) {
        return tl::unexpected(std::string("the answer did not come from the kernel"));
    }
    return sock_diag_owner(std::span(answer.data(), static_cast<std::size_t>(got)), tuple,
                           SEQUENCE);
}

}  // namespace bridge
