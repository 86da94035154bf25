// The kernel's answer about a socket's owner (bridge/peer/SockDiag.h) over arbitrary bytes: a uid
// comes out only for a whole socket entry about the socket asked for, and it is the entry's own.
//
// Input: one byte picks the socket asked about (even: IPv4 127.0.0.1:50001 -> 127.0.0.1:24880,
// odd: the same ports over ::1), then the answer's bytes as the kernel would send them.

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "bridge/peer/SockDiag.h"
#include "tests/fuzz/checks.h"

namespace {

using fuzz::require;

constexpr std::uint32_t SEQUENCE = 1;

bridge::FourTuple asked(bool v6) {
    bridge::FourTuple tuple;
    tuple.family = v6 ? bridge::IpFamily::V6 : bridge::IpFamily::V4;
    if (v6) {
        tuple.local_address[15] = 1;
        tuple.remote_address[15] = 1;
    } else {
        tuple.local_address = {127, 0, 0, 1};
        tuple.remote_address = {127, 0, 0, 1};
    }
    tuple.local_port = 50001;
    tuple.remote_port = 24880;
    return tuple;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bridge::FourTuple tuple = asked((data[0] & 1) != 0);
    // A copy of exactly the answer's size, so that a read past it is the sanitizer's finding.
    const std::vector<std::byte> answer(reinterpret_cast<const std::byte*>(data) + 1,
                                        reinterpret_cast<const std::byte*>(data) + size);
    const bridge::UidLookup uid = bridge::sock_diag_owner(answer, tuple, SEQUENCE);
    if (!uid) {
        require(!uid.error().empty(), "a refusal gives its reason");
        return 0;
    }
    nlmsghdr header{};
    require(answer.size() >= sizeof(header) + sizeof(inet_diag_msg), "a uid from a whole entry");
    std::memcpy(&header, answer.data(), sizeof(header));
    require(header.nlmsg_type == SOCK_DIAG_BY_FAMILY, "a uid from a socket entry alone");
    require(header.nlmsg_len >= sizeof(header) + sizeof(inet_diag_msg) &&
                header.nlmsg_len <= answer.size(),
            "a uid from an entry within its own length");
    inet_diag_msg entry{};
    std::memcpy(&entry, answer.data() + sizeof(header), sizeof(entry));
    require(entry.idiag_uid == *uid, "the uid is the entry's own");
    require(entry.id.idiag_sport == htons(tuple.local_port) &&
                entry.id.idiag_dport == htons(tuple.remote_port),
            "a uid only for the socket asked about");
    return 0;
}
