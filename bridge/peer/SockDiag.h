#pragma once
// The Linux kernel's socket diagnostics (NETLINK_SOCK_DIAG, inet_diag) asked for one TCP socket
// by its exact four-tuple: the owner's uid comes back in the answer, with no text to parse and
// no walk over every socket of the system. The message building and the answer's parsing are
// pure functions over bytes, so that the parser can be fuzzed.
//
//   FourTuple                       a socket's local and remote address and port
//   sock_diag_request(tuple, seq)   the request's bytes
//   sock_diag_owner(answer, tuple)  the uid the answer gives for that socket, or why none
//   ask_sock_diag(tuple)            the round trip to the kernel (Linux only)

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace bridge {

enum class IpFamily { V4, V6 };

struct FourTuple {
    IpFamily family = IpFamily::V4;
    std::array<std::uint8_t, 16> local_address{};  // network order; IPv4 in the first four
    std::uint16_t local_port = 0;                  // host order
    std::array<std::uint8_t, 16> remote_address{};
    std::uint16_t remote_port = 0;
};

using UidLookup = tl::expected<std::uint32_t, std::string>;

std::vector<std::byte> sock_diag_request(const FourTuple& tuple, std::uint32_t sequence);

/// The uid of the socket `tuple` names, from the kernel's answer to sock_diag_request: refused
/// when the answer is an error, cut short, of another kind, or about another socket.
UidLookup sock_diag_owner(std::span<const std::byte> answer, const FourTuple& tuple,
                          std::uint32_t sequence);

/// One request and its answer on a netlink socket of its own.
UidLookup ask_sock_diag(const FourTuple& tuple);

}  // namespace bridge
