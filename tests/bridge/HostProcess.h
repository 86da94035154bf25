#pragma once
// mykad-host as the browser runs it: a child process whose standard input and output are the
// native messaging port, for the tests and benchmarks of the whole program.
//
//   HostProcess host({path, args...}, extra_env)   starts it
//   host.send(json) / host.send_bytes(bytes)       a framed message / raw bytes to its input
//   host.receive(timeout)                          the next framed message, or none
//   host.close_input()                             what the browser does when the port closes
//   host.finish(timeout)                           its exit status (-1: killed after timeout)

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bridge_test {

class HostProcess {
  public:
    HostProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    void send(const std::string& json);
    void send_bytes(const std::string& bytes);
    std::optional<std::string> receive(
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Everything left on its standard output, once it has ended.
    std::string rest_of_output();
    void close_input();
    int finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// What it wrote to standard error so far (collected by finish()).
    const std::string& err() const { return err_; }

  private:
    bool read_exactly(char* into, std::size_t size, std::chrono::steady_clock::time_point end);
    void drain_err();

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_fd_ = -1;
    std::string err_;
    bool reaped_ = false;
    int status_ = -1;
};

}  // namespace bridge_test
