/*
 * Starts a child on three pipes, then feeds its input and gathers both outputs in one poll loop,
 * so that neither side waits forever on a full pipe. In the child, the standard streams are put in
 * place before exec_program takes over. The parent loops until both outputs end or the time runs
 * out, then reaps the child and turns its wait status into one number. A pipe end of -1 means
 * closed, and both the set of polled descriptors and the end of the loop depend on it.
 */
#include "tests/support/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testing_support {

namespace {

/// A pipe whose ends close themselves.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        if (pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
    }
    ~Pipe() {
        close_end(0);
        close_end(1);
    }
    // Marking the end with -1 makes a second call do nothing, so the destructor can follow
    // explicit closes without closing a reused descriptor.
    void close_end(int end) {
        if (fds[end] >= 0) {
            ::close(fds[end]);
            fds[end] = -1;
        }
    }
};

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const RunOptions& options,
                             Pipe& in, Pipe& out, Pipe& err) {
    dup2(in.fds[0], STDIN_FILENO);
    dup2(out.fds[1], STDOUT_FILENO);
    dup2(err.fds[1], STDERR_FILENO);
    exec_program(argv, options);
}

}  // namespace

void exec_program(const std::vector<std::string>& argv, const RunOptions& options) {
    // The folder changes before execv, so a relative argv[0] is looked up from the new folder.
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
        _exit(126);
    }
    for (const auto& entry : options.extra_env) {
        // putenv keeps the pointer instead of copying the text, so the entries in `options` have
        // to stay alive until execv replaces the process.
        putenv(const_cast<char*>(entry.c_str()));
    }
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv failed. _exit skips the exit handlers and buffered streams copied
    // from the parent, which would otherwise run or be flushed twice.
    _exit(127);
}

ProgramResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
    // A child that exits before reading its input must not take the test down with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    Pipe in, out, err;
    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        exec_child(argv, options, in, out, err);
    }
    // While the parent held these ends, the outputs would never reach end of file.
    in.close_end(0);
    out.close_end(1);
    err.close_end(1);

    std::size_t written = 0;
    if (options.input.empty()) {
        // With no input the child sees end of file at once instead of waiting on a silent pipe.
        in.close_end(1);
    } else {
        // Input larger than the pipe's free space is then written in parts, between reads of the
        // output, instead of blocking here.
        fcntl(in.fds[1], F_SETFL, O_NONBLOCK);
    }
    ProgramResult result;
    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool killed = false;
    while (out.fds[0] >= 0 || err.fds[0] >= 0) {
        std::vector<pollfd> polled;
        if (out.fds[0] >= 0)
            polled.push_back({out.fds[0], POLLIN, 0});
        if (err.fds[0] >= 0)
            polled.push_back({err.fds[0], POLLIN, 0});
        if (in.fds[1] >= 0)
            polled.push_back({in.fds[1], POLLOUT, 0});
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(polled.data(), polled.size(), static_cast<int>(left.count())) < 0 &&
            errno != EINTR) {
            break;
        }
        for (const auto& p : polled) {
            if (p.revents == 0)
                continue;
            if (p.fd == in.fds[1]) {
                ssize_t n =
                    write(p.fd, options.input.data() + written, options.input.size() - written);
                if (n > 0)
                    written += static_cast<std::size_t>(n);
                // A failed write, such as EPIPE from a child that closed its input, ends the
                // feeding but not the run.
                if (n < 0 || written == options.input.size())
                    in.close_end(1);
                continue;
            }
            char buffer[4096];
            ssize_t n = read(p.fd, buffer, sizeof buffer);
            bool is_out = p.fd == out.fds[0];
            if (n <= 0) {
                (is_out ? out : err).close_end(0);
            } else {
                (is_out ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Added after the loop, so the note follows whatever the child had printed to standard error.
    if (killed) {
        result.err += "\n[killed after timeout]";
    }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace testing_support
