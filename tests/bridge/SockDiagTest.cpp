// The kernel's socket diagnostics: the request names the client's socket by its four-tuple,
// and the answer gives a uid only when it is the kernel's answer about that very socket.

#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "bridge/peer/SockDiag.h"

namespace bridge {
namespace {

// The helpers stamp this on the answers they build, and the lookups below ask with the same
// number. One case uses SEQUENCE + 1 to stand for an answer that belongs to another request.
constexpr std::uint32_t SEQUENCE = 7;

// The client's socket as the client sees it: its own port 50001 is local, and port 24880 at the
// other end is remote. Mismatch cases copy this tuple and change a single field.
FourTuple tuple_v4() {
    FourTuple tuple;
    tuple.family = IpFamily::V4;
    tuple.local_address = {127, 0, 0, 1};
    tuple.local_port = 50001;
    tuple.remote_address = {127, 0, 0, 1};
    tuple.remote_port = 24880;
    return tuple;
}

// Sets the last of the sixteen address bytes to 1 at both ends, which is how ::1 is written in
// network order.
FourTuple tuple_v6() {
    FourTuple tuple;
    tuple.family = IpFamily::V6;
    tuple.local_address[15] = 1;
    tuple.local_port = 50002;
    tuple.remote_address[15] = 1;
    tuple.remote_port = 24880;
    return tuple;
}

// Builds one netlink message, header first and `body` right after it. `cut` drops bytes from the
// end and lowers nlmsg_len by as many, so the header still agrees with the buffer and the parser
// has to notice that the body is too small. An inet_diag_msg of 72 bytes cut by 4 gives 16 + 72 -
// 4 = 84 in both places.
template <typename Body>
std::vector<std::byte> message(std::uint16_t type, std::uint32_t sequence, const Body& body,
                               std::size_t cut = 0) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(sizeof(header) + sizeof(body) - cut);
    header.nlmsg_type = type;
    header.nlmsg_seq = sequence;
    std::vector<std::byte> bytes(sizeof(header) + sizeof(body));
    std::memcpy(bytes.data(), &header, sizeof(header));
    std::memcpy(bytes.data() + sizeof(header), &body, sizeof(body));
    bytes.resize(bytes.size() - cut);
    return bytes;
}

/// What the kernel says of the socket `tuple` names, owned by `uid`.
std::vector<std::byte> diag_answer(const FourTuple& tuple, std::uint32_t uid) {
    inet_diag_msg entry{};
    entry.idiag_family = tuple.family == IpFamily::V4 ? AF_INET : AF_INET6;
    entry.idiag_state = 1;  // established
    // The ports travel in network byte order while FourTuple holds them in host order. Without
    // htons, the parser would see a different socket on a little-endian machine.
    entry.id.idiag_sport = htons(tuple.local_port);
    entry.id.idiag_dport = htons(tuple.remote_port);
    // An IPv4 address fills only the first 4 of the field's 16 bytes; `entry{}` has already zeroed
    // the rest.
    const std::size_t size = tuple.family == IpFamily::V4 ? 4 : 16;
    std::memcpy(entry.id.idiag_src, tuple.local_address.data(), size);
    std::memcpy(entry.id.idiag_dst, tuple.remote_address.data(), size);
    entry.idiag_uid = uid;
    return message(SOCK_DIAG_BY_FAMILY, SEQUENCE, entry);
}

// `error` is a negated errno value, as the kernel sends it: -ENOENT, not ENOENT.
std::vector<std::byte> error_answer(int error) {
    nlmsgerr body{};
    body.error = error;
    return message(NLMSG_ERROR, SEQUENCE, body);
}

TEST(SockDiag, TheRequestAsksForTheClientsSocketAlone) {
    const FourTuple tuple = tuple_v4();
    const std::vector<std::byte> bytes = sock_diag_request(tuple, SEQUENCE);
    nlmsghdr header{};
    inet_diag_req_v2 request{};
    // This has to be an ASSERT: the copies below read both structures out of `bytes` and would run
    // past the end of a shorter buffer.
    ASSERT_EQ(bytes.size(), sizeof(header) + sizeof(request));
    std::memcpy(&header, bytes.data(), sizeof(header));
    std::memcpy(&request, bytes.data() + sizeof(header), sizeof(request));
    EXPECT_EQ(header.nlmsg_len, bytes.size());
    EXPECT_EQ(header.nlmsg_type, SOCK_DIAG_BY_FAMILY);
    EXPECT_EQ(header.nlmsg_flags, NLM_F_REQUEST) << "one socket, not a dump of all";
    EXPECT_EQ(header.nlmsg_seq, SEQUENCE);
    EXPECT_EQ(request.sdiag_family, AF_INET);
    EXPECT_EQ(request.sdiag_protocol, IPPROTO_TCP);
    EXPECT_EQ(ntohs(request.id.idiag_sport), 50001);
    EXPECT_EQ(ntohs(request.id.idiag_dport), 24880);
    // INADDR_LOOPBACK is a host-order constant (7F000001), so it is swapped to compare with the
    // address as sent, whose first byte is 127.
    EXPECT_EQ(request.id.idiag_src[0], htonl(INADDR_LOOPBACK));
    // Both halves set to this value tell the kernel to match on addresses and ports without
    // comparing its own socket cookie, which the caller cannot know.
    EXPECT_EQ(request.id.idiag_cookie[0], INET_DIAG_NOCOOKIE);
    EXPECT_EQ(request.id.idiag_cookie[1], INET_DIAG_NOCOOKIE);
}

TEST(SockDiag, AnAnswerGivesAUidOnlyWhenItIsAboutThatSocket) {
    FourTuple other_port = tuple_v4();
    other_port.local_port = 50003;
    FourTuple other_address = tuple_v4();
    other_address.remote_address = {127, 0, 0, 2};
    std::vector<std::byte> long_length = diag_answer(tuple_v4(), 1000);
    // The message is 16 + 72 = 88 bytes long. On a little-endian machine, overwriting the low byte
    // of nlmsg_len makes it claim 255.
    long_length[0] = std::byte{0xff};  // nlmsg_len past the bytes received
    // The second message says uid 0, so a parser that went on to the last message would report
    // root instead of 1000.
    const std::vector<std::byte> two_messages = [] {
        std::vector<std::byte> bytes = diag_answer(tuple_v4(), 1000);
        const std::vector<std::byte> second = diag_answer(tuple_v4(), 0);
        bytes.insert(bytes.end(), second.begin(), second.end());
        return bytes;
    }();
    struct Case {
        const char* what;
        std::vector<std::byte> answer;
        FourTuple tuple;
        UidLookup expected;
    };
    // Most of the answers about the wrong socket carry uid 0, so accepting one by mistake would
    // name root. The zeroed entry with the wrong sequence must fail on its number, before its
    // socket is compared. The error cut by 2 keeps two of the four bytes of its code, and the
    // 8-byte answer is half a netlink header.
    const Case cases[] = {
        {"IPv4", diag_answer(tuple_v4(), 65534), tuple_v4(), 65534U},
        {"IPv6", diag_answer(tuple_v6(), 1000), tuple_v6(), 1000U},
        {"root", diag_answer(tuple_v4(), 0), tuple_v4(), 0U},
        {"the first of two messages", two_messages, tuple_v4(), 1000U},
        {"no such socket", error_answer(-ENOENT), tuple_v4(),
         tl::unexpected(std::string("no such socket"))},
        {"another error", error_answer(-EPERM), tuple_v4(),
         tl::unexpected(std::string("the kernel refused the lookup (error -1)"))},
        {"an error cut short", message(NLMSG_ERROR, SEQUENCE, std::int32_t{-2}, 2), tuple_v4(),
         tl::unexpected(std::string("the kernel's error is cut short"))},
        {"another socket's port", diag_answer(other_port, 0), tuple_v4(),
         tl::unexpected(std::string("the kernel answered for another socket"))},
        {"another socket's address", diag_answer(other_address, 0), tuple_v4(),
         tl::unexpected(std::string("the kernel answered for another socket"))},
        {"the other family", diag_answer(tuple_v6(), 0), tuple_v4(),
         tl::unexpected(std::string("the kernel answered for another socket"))},
        {"another request's answer", message(SOCK_DIAG_BY_FAMILY, SEQUENCE + 1, inet_diag_msg{}),
         tuple_v4(), tl::unexpected(std::string("the kernel answered another request"))},
        {"another kind", message(NLMSG_DONE, SEQUENCE, inet_diag_msg{}), tuple_v4(),
         tl::unexpected(std::string("the kernel's answer is of another kind (3)"))},
        {"an entry cut short", message(SOCK_DIAG_BY_FAMILY, SEQUENCE, inet_diag_msg{}, 4),
         tuple_v4(), tl::unexpected(std::string("the kernel's socket entry is cut short"))},
        {"a length past the bytes", long_length, tuple_v4(),
         tl::unexpected(std::string("the kernel's answer has a wrong length"))},
        {"a header cut short", std::vector<std::byte>(8), tuple_v4(),
         tl::unexpected(std::string("the kernel's answer is cut short"))},
        {"nothing",
         {},
         tuple_v4(),
         tl::unexpected(std::string("the kernel's answer is cut short"))},
    };
    // The comparison covers the uid or the exact error text, so changing a message in the parser
    // means changing it here too.
    for (const Case& c : cases) {
        EXPECT_EQ(sock_diag_owner(c.answer, c.tuple, SEQUENCE), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace bridge
