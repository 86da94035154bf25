/*
 * Runs a child process whose output is gathered on the caller's own thread, only while the caller
 * waits. The constructor forks with both output streams redirected. From then on pump() is the one
 * place that reads them, appending to result_, and the waits are loops around it that test their
 * condition between rounds. A descriptor of -1 marks an output that has ended. reaped_ marks a pid
 * that has been collected and must not be signalled or waited for again. Between waits nothing is
 * read, so a child that prints much can block on a full pipe until the next one.
 */
#include "tests/support/RunningProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

// Reads errno, so it has to follow the failed call directly, before another call can change it.
[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

/// A pair of descriptors: the parent's end to read, the child's end to write.
struct Channel {
    int parent = -1;
    int child = -1;
};

// Both ends are close-on-exec. The copies that dup2 puts on the child's standard streams do not
// carry the flag, so those alone survive into the started program.
Channel make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fail("pipe");
    }
    return {fds[0], fds[1]};
}

Channel make_terminal() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        fail("posix_openpt");
    }
    // The slave can be opened only after grantpt and unlockpt, and O_NOCTTY keeps it from becoming
    // the test's controlling terminal.
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        fail("open pty");
    }
    // Raw mode: no "\n" to "\r\n", so the test sees the bytes the program wrote.
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    return {master, slave};
}

}  // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const RunOptions& options,
                               ErrorOutput error_output) {
    const Channel out = make_pipe();
    const Channel err = error_output == ErrorOutput::Terminal ? make_terminal() : make_pipe();
    pid_ = fork();
    if (pid_ < 0) {
        fail("fork");
    }
    // exec_program never returns, so the child cannot fall through into the parent's half below.
    if (pid_ == 0) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(out.child, STDOUT_FILENO);
        dup2(err.child, STDERR_FILENO);
        exec_program(argv, options);
    }
    // The parent has to drop its copies of the writing ends, or the outputs would not reach their
    // end when the child exits.
    close(out.child);
    close(err.child);
    out_fd_ = out.parent;
    err_fd_ = err.parent;
}

RunningProgram::~RunningProgram() {
    // Once reaped, the pid may belong to another process, so it must not be killed here.
    if (!reaped_) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (int fd : {out_fd_, err_fd_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool RunningProgram::pump(std::chrono::steady_clock::time_point deadline) {
    std::vector<pollfd> polled;
    for (int fd : {out_fd_, err_fd_}) {
        if (fd >= 0) {
            polled.push_back({fd, POLLIN, 0});
        }
    }
    if (polled.empty()) {
        return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Past the deadline the remainder is negative, which poll takes as "wait forever"; clamped to
    // 0 it returns at once.
    if (poll(polled.data(), polled.size(), static_cast<int>(std::max<long>(left.count(), 0))) <=
        0) {
        // A timeout or an interrupted poll still gives true, since the outputs are open; the
        // callers watch the clock themselves.
        return true;
    }
    for (const pollfd& p : polled) {
        if (p.revents == 0) {
            continue;
        }
        const bool is_out = p.fd == out_fd_;
        char buffer[4096];
        const ssize_t n = read(p.fd, buffer, sizeof buffer);
        if (n > 0) {
            (is_out ? result_.out : result_.err).append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // A pseudo-terminal whose last writer closed reads as EIO rather than end of file.
            close(p.fd);
            (is_out ? out_fd_ : err_fd_) = -1;
        }
    }
    return true;
}

bool RunningProgram::wait_until(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline || !pump(deadline)) {
            return done();
        }
    }
    return true;
}

bool RunningProgram::wait_for_out(const std::function<bool(const std::string&)>& done,
                                  std::chrono::milliseconds timeout) {
    return wait_until([&] { return done(result_.out); }, timeout);
}

bool RunningProgram::wait_for_err(const std::function<bool(const std::string&)>& done,
                                  std::chrono::milliseconds timeout) {
    return wait_until([&] { return done(result_.err); }, timeout);
}

void RunningProgram::collect_for(std::chrono::milliseconds period) {
    // A condition that never holds makes the wait a plain collection, which ends early only when
    // both outputs have closed.
    wait_until([] { return false; }, period);
}

void RunningProgram::signal(int signal) const {
    if (!reaped_) {
        kill(pid_, signal);
    }
}

ProgramResult RunningProgram::finish(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (!reaped_) {
        // WNOHANG lets the loop go on reading while it waits; a child stuck on a full pipe would
        // otherwise never reach its exit.
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            result_.err += "\n[killed after timeout]";
            waitpid(pid_, &status, 0);
            reaped_ = true;
            break;
        }
        // Slices of at most 20 ms, so the exit of a silent child is noticed soon.
        if (!pump(std::min(deadline,
                           std::chrono::steady_clock::now() + std::chrono::milliseconds(20)))) {
            // With both outputs closed pump() returns at once, and the pause keeps the loop from
            // spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // What the child wrote just before it ended, up to the end of both outputs.
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Limited to a second, because a process the child started may still hold the outputs open.
    while (std::chrono::steady_clock::now() < drained && pump(drained)) {
    }
    // A child ended by SIGKILL (9) gives 128 + 9 = 137.
    result_.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result_;
}

}  // namespace testing_support
