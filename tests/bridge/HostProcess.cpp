/*
 * Runs a program as a child process with pipes on its standard streams and exchanges
 * length-prefixed JSON messages with it. The constructor starts the child, send and receive each
 * move one message, and finish waits for the end and returns the exit status, collecting error
 * output on the way. The methods share the parent's pipe ends and `reaped_`, which keeps the child
 * from being waited for or killed once it is gone. A host that runs until its input ends needs
 * close_input before rest_of_output or finish.
 */
#include "tests/bridge/HostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "bridge/native/NativeFraming.h"
#include "tests/support/Subprocess.h"

namespace bridge_test {
namespace {

void make_pipe(int fds[2]) {
    // Close-on-exec keeps the child from inheriting the parent's ends. If it held the write end of
    // its own input, it would never see that input close.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
}

int remaining_ms(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // Never negative, because poll takes a negative timeout as "wait for ever".
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

HostProcess::HostProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extra_env) {
    signal(SIGPIPE, SIG_IGN);  // a host that has ended must not take the test with it
    int in[2], out[2], err[2];
    make_pipe(in);
    make_pipe(out);
    make_pipe(err);
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        // The copies made by dup2 don't carry close-on-exec, so these three survive the exec while
        // the originals close.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        testing_support::RunOptions options;
        options.extra_env = extra_env;
        testing_support::exec_program(argv, options);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_fd_ = err[0];
    // drain_err reads until nothing is left, which on a blocking pipe would hang finish while the
    // host is alive but silent.
    fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

HostProcess::~HostProcess() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {in_, out_, err_fd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void HostProcess::send_bytes(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A pipe may take only part of the data, so each write goes on from `done`.
        const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return;  // the host has gone; the test looks at how it ended
        }
        done += static_cast<std::size_t>(n);
    }
}

void HostProcess::send(const std::string& json) {
    // Four bytes in the machine's own byte order come before the text: on a little-endian machine
    // "{}" is sent as 02 00 00 00 7b 7d.
    std::uint32_t length = static_cast<std::uint32_t>(json.size());
    std::string bytes(sizeof length, '\0');
    std::memcpy(bytes.data(), &length, sizeof length);
    send_bytes(bytes + json);
}

bool HostProcess::read_exactly(char* into, std::size_t size,
                               std::chrono::steady_clock::time_point end) {
    std::size_t done = 0;
    while (done < size) {
        pollfd fd{out_, POLLIN, 0};
        // Each wait gets only what is left until `end`, so a host that sends byte by byte can't
        // stretch the timeout.
        if (poll(&fd, 1, remaining_ms(end)) <= 0) {
            return false;
        }
        const ssize_t n = ::read(out_, into + done, size - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> HostProcess::receive(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::uint32_t length = 0;
    // The length is checked before the buffer is allocated, so stray output read as a huge length
    // gives nullopt. Both reads share one deadline.
    if (!read_exactly(reinterpret_cast<char*>(&length), sizeof length, end) ||
        length > bridge::MAX_OUTBOUND) {
        return std::nullopt;
    }
    std::string payload(length, '\0');
    if (!read_exactly(payload.data(), length, end)) {
        return std::nullopt;
    }
    return payload;
}

std::string HostProcess::rest_of_output() {
    std::string rest;
    char buffer[4096];
    // Blocks until the host closes its output; there is no timeout here.
    for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;) {
        rest.append(buffer, static_cast<std::size_t>(n));
    }
    return rest;
}

void HostProcess::close_input() {
    if (in_ >= 0) {
        ::close(in_);
        // Marks the end as closed, so the destructor won't close a descriptor number that may be
        // in use again.
        in_ = -1;
    }
}

void HostProcess::drain_err() {
    char buffer[4096];
    for (ssize_t n; (n = ::read(err_fd_, buffer, sizeof buffer)) > 0;) {
        err_.append(buffer, static_cast<std::size_t>(n));
    }
}

int HostProcess::finish(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!reaped_) {
        // Emptied on every round: a host that fills the error pipe would block in its write and
        // never exit.
        drain_err();
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            // Death by a signal becomes 128 plus its number, so SIGKILL (9) gives 137. A timeout
            // gives -1, which no exit status can be.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (std::chrono::steady_clock::now() >= end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            reaped_ = true;
            status_ = -1;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Picks up what the host wrote between the last round and its end.
    drain_err();
    return status_;
}

}  // namespace bridge_test
