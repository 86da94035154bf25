/*
 * Sends one request to the bridge from a forked child that has taken another user's identity, and
 * brings the first part of the answer back through a pipe. The child writes either the answer or a
 * short text saying what failed, then ends with _exit, so nothing of the test program it was
 * copied from is run or flushed. The parent closes its own writing end, reads until the child's
 * end closes too, and then reaps the child.
 */
#include "tests/bridge/OtherUserClient.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

namespace bridge_test {
namespace {

/// The child's whole life: become `uid`, connect, send, copy the first answer bytes to `out`.
[[noreturn]] void child(uid_t uid, std::uint16_t port, const std::string& request, int out) {
    const gid_t gid = uid;
    // The order matters: once the user id is given up, the process may no longer change its
    // groups. Setting the real, effective and saved ids together leaves no way back to root.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
        constexpr char failed[] = "cannot drop to the other user";
        (void)!::write(out, failed, sizeof(failed) - 1);
        ::_exit(1);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in bridge{};
    bridge.sin_family = AF_INET;
    bridge.sin_port = htons(port);
    bridge.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An event stream never ends by itself: what its first seconds brought is enough.
    const timeval bound{.tv_sec = 5, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&bridge), sizeof(bridge)) != 0) {
        constexpr char failed[] = "cannot connect";
        (void)!::write(out, failed, sizeof(failed) - 1);
        ::_exit(1);
    }
    (void)!::write(fd, request.data(), request.size());
    std::array<char, 4096> answer{};
    std::size_t got = 0;
    // Up to the end of the headers, and the body after them when the bridge closes.
    while (got < answer.size()) {
        const ssize_t n = ::read(fd, answer.data() + got, answer.size() - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
        const std::string_view so_far(answer.data(), got);
        const auto end = so_far.find("\r\n\r\n");
        // The event stream's type must stand before the blank line, so the same words in a body do
        // not count. Other answers are read until the bridge closes, the time limit passes or the
        // buffer is full.
        if (end != std::string_view::npos && so_far.starts_with("HTTP/1.1 200") &&
            so_far.find("text/event-stream") < end) {
            break;
        }
    }
    (void)!::write(out, answer.data(), got);
    ::_exit(0);
}

}  // namespace

std::string ask_as(uid_t uid, std::uint16_t port, const std::string& request) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        return "no pipe";
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        return "cannot fork";
    }
    if (pid == 0) {
        ::close(pipe_ends[0]);
        child(uid, port, request, pipe_ends[1]);
    }
    ::close(pipe_ends[1]);
    std::string answer;
    std::array<char, 4096> chunk{};
    ssize_t n = 0;
    // Ends at 0, once the child has exited and no writing end is open any more.
    while ((n = ::read(pipe_ends[0], chunk.data(), chunk.size())) > 0) {
        answer.append(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return answer;
}

int status_of(const std::string& answer) {
    // In "HTTP/1.1 403" the code is the three characters from index 9, which is why at least 12
    // are needed. A failure text such as "cannot connect" gives 0.
    return answer.size() >= 12 && answer.starts_with("HTTP/1.1 ") ? std::stoi(answer.substr(9, 3))
                                                                  : 0;
}

}  // namespace bridge_test
