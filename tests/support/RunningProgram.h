#pragma once
// A program started as a child process that a test talks to while it runs: it waits for what
// the child prints, signals it, and collects the rest when it ends. For long-running programs
// (mykad --watch, --wait); run_program (Subprocess.h) suits those that just run and end.
//
//   RunningProgram child({path, args...}, options)   starts it
//   child.wait_for_out(done, timeout)                 until done(standard output so far)
//   child.signal(SIGINT)                              sends it a signal
//   child.finish(timeout)                             waits for its end: status and output

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/Subprocess.h"

namespace testing_support {

/// Where the child's standard error goes.
enum class ErrorOutput {
    Pipe,      // a pipe, as run_program gives it
    Terminal,  // a pseudo-terminal in raw mode, so isatty(2) holds and bytes pass unchanged
};

class RunningProgram {
  public:
    /// Starts argv[0] (a path) with the rest as its arguments. `options.input` is not used; the
    /// child's standard input is empty.
    RunningProgram(const std::vector<std::string>& argv, const RunOptions& options = {},
                   ErrorOutput error_output = ErrorOutput::Pipe);
    /// Kills a child still running and reaps it.
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    /// Collects output until `done(standard output so far)` holds, the child's output ends, or
    /// `timeout` passes; returns whether `done` held.
    bool wait_for_out(const std::function<bool(const std::string&)>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// The same, on standard error.
    bool wait_for_err(const std::function<bool(const std::string&)>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Collects output for `period`, whatever comes.
    void collect_for(std::chrono::milliseconds period);

    /// Sends `signal` to the child.
    void signal(int signal) const;
    /// Waits until the child ends (killing it after `timeout`, noted in `err`); what it left.
    ProgramResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    /// The child's process id.
    pid_t pid() const { return pid_; }
    /// What the child printed so far.
    const std::string& out() const { return result_.out; }
    const std::string& err() const { return result_.err; }

  private:
    /// Reads what is there, waiting until `deadline` for something; false when nothing is left
    /// to read (both outputs ended).
    bool pump(std::chrono::steady_clock::time_point deadline);
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    bool reaped_ = false;
    ProgramResult result_;
};

}  // namespace testing_support
