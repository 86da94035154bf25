#pragma once
// The few TCP calls the virtual card makes to the vpcd driver, over POSIX sockets or Winsock
// (SocketPosix.cpp, SocketWinsock.cpp): the protocol itself stays in VirtualCard.cpp, one copy
// for both systems.

#include <cstddef>
#include <cstdint>
#include <string>

#include <tl/expected.hpp>

namespace sim {

/// An open connection: a file descriptor, or a Winsock SOCKET.
#ifdef _WIN32
using SocketHandle = std::uintptr_t;
#else
using SocketHandle = int;
#endif

/// Connects to 127.0.0.1:`port` with Nagle's delay off (the driver waits for each answer): the
/// connection, or why it failed.
tl::expected<SocketHandle, std::string> connect_loopback(std::uint16_t port);

/// Receives up to `size` bytes: how many came, 0 at the end of the stream, negative on an error.
std::ptrdiff_t receive_some(SocketHandle socket, std::uint8_t* into, std::size_t size);

/// Sends up to `size` bytes: how many went, negative on an error. Never raises SIGPIPE.
std::ptrdiff_t send_some(SocketHandle socket, const std::uint8_t* data, std::size_t size);

/// Acknowledges what was received at once, where the system would otherwise delay it.
void acknowledge_now(SocketHandle socket);

/// Ends both directions: a thread blocked receiving on `socket` wakes with the end of the stream.
void shut_down(SocketHandle socket);

/// Closes the connection in order.
void close_socket(SocketHandle socket);

/// Closes the connection with a reset rather than in order, so the peer fails its next call.
void abort_socket(SocketHandle socket);

}  // namespace sim
