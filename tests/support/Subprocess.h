#pragma once
// Runs a program as a child process and collects what it printed, for tests of whole programs.
//
//   run_program({path, args...}, options)   exit status, standard output and standard error
//   exec_program(argv, options)             in a forked child: the folder, the environment, exec

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

/// What a finished child process left behind.
struct ProgramResult {
    int exit_status = -1;  // the exit code, or 128 + signal number when a signal ended it
    std::string out;
    std::string err;
};

/// How to run the child.
struct RunOptions {
    std::string input;                   // written to its standard input, which is then closed
    std::vector<std::string> extra_env;  // "NAME=value" entries added to the environment
    std::string working_directory;       // empty: the test's own
    std::chrono::seconds timeout{30};    // the child is killed after this
};

/// Runs argv[0] (a path) with the rest as its arguments and waits for it.
ProgramResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {});

/// In a forked child whose standard streams are set up: moves to the options' folder, adds their
/// environment, and runs argv[0]. Never returns: 126 when the folder cannot be entered, 127 when
/// the program cannot be run.
[[noreturn]] void exec_program(const std::vector<std::string>& argv, const RunOptions& options);

}  // namespace testing_support
