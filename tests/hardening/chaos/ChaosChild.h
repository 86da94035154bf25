#pragma once
// A program of the counter running as a child process for the whole of a soak, its standard
// output and error going to files the soak reads whenever it likes.
//
//   ChaosChild child(name, argv, folder)   starts it in a process group of its own
//   child.running()                        whether it is still running (reaps it when not)
//   child.stop(signal, limit)              signals it, waits; how it ended ("exit 0", "signal 11")
//   child.out() / err()                    what it printed so far

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace chaos {

class ChaosChild {
  public:
    /// Starts argv[0] (a path) with `extra_env` added; output goes to FOLDER/NAME.out and .err.
    ChaosChild(std::string name, const std::vector<std::string>& argv,
               const std::filesystem::path& folder, const std::vector<std::string>& extra_env = {});
    /// Kills the child's whole process group if it still runs, and reaps it.
    ~ChaosChild();
    ChaosChild(const ChaosChild&) = delete;
    ChaosChild& operator=(const ChaosChild&) = delete;

    const std::string& name() const { return name_; }
    pid_t pid() const { return pid_; }
    /// Whether the child still runs; once it has ended, how is kept for ending().
    bool running();
    /// How it ended ("exit N" or "signal N"), when it has.
    const std::optional<std::string>& ending() const { return ending_; }
    /// Sends `signal`, waits up to `limit`, then kills the process group; how it ended.
    std::string stop(int signal, std::chrono::milliseconds limit);

    std::string out() const;
    std::string err() const;

  private:
    void reaped(int status);

    std::string name_;
    std::filesystem::path out_path_;
    std::filesystem::path err_path_;
    pid_t pid_ = -1;
    std::optional<std::string> ending_;
};

}  // namespace chaos
