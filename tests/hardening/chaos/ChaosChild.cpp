/*
 * Starts a program in its own process group with its output going to files, and follows it to its
 * end. running(), stop() and the destructor share `ending_`: once it is set the child has been
 * reaped, and waitpid is not called for it again. The output is read afresh from the files on each
 * call, so it can be looked at while the child runs.
 */
#include "tests/hardening/chaos/ChaosChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/support/Subprocess.h"

namespace chaos {

namespace {

std::string whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

ChaosChild::ChaosChild(std::string name, const std::vector<std::string>& argv,
                       const std::filesystem::path& folder,
                       const std::vector<std::string>& extra_env)
    : name_(std::move(name)),
      out_path_(folder / (name_ + ".out")),
      err_path_(folder / (name_ + ".err")) {
    // The close-on-exec flag keeps these descriptors out of the new program; the copies dup2 makes
    // below do not carry it and stay open.
    const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || in < 0) {
        throw std::runtime_error(name_ + ": cannot open its output files: " + std::strerror(errno));
    }
    testing_support::RunOptions options;
    options.extra_env = extra_env;
    pid_ = fork();
    if (pid_ == 0) {
        // Parent and child both set the group, so it exists whichever runs first. The kills of
        // `-pid_` depend on it.
        setpgid(0, 0);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        testing_support::exec_program(argv, options);
    }
    ::close(out);
    ::close(err);
    ::close(in);
    if (pid_ < 0) {
        throw std::runtime_error(name_ + ": fork: " + std::strerror(errno));
    }
    setpgid(pid_, pid_);
}

ChaosChild::~ChaosChild() {
    if (!ending_) {
        kill(-pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

void ChaosChild::reaped(int status) {
    ending_ = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                  : "exit " + std::to_string(WEXITSTATUS(status));
}

bool ChaosChild::running() {
    if (ending_) {
        return false;
    }
    int status = 0;
    // WNOHANG gives 0 while the child runs, so this never blocks.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped(status);
        return false;
    }
    return true;
}

std::string ChaosChild::stop(int signal, std::chrono::milliseconds limit) {
    if (running()) {
        // Only the child itself gets `signal`, which leaves it to shut down its own helpers;
        // SIGKILL goes to the whole group. A child that has already ended gets no `signal`, and
        // its recorded ending is returned.
        kill(pid_, signal);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (running()) {
            kill(-pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            // Written here instead of through reaped(), which would report the hang as a plain
            // "signal 9".
            ending_ = "hung: killed after " + std::to_string(limit.count()) + " ms";
        }
    }
    // What it left behind in its group (a helper's own children) goes with it.
    kill(-pid_, SIGKILL);
    return *ending_;
}

std::string ChaosChild::out() const {
    return whole_file(out_path_);
}

std::string ChaosChild::err() const {
    return whole_file(err_path_);
}

}  // namespace chaos
