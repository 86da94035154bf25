#pragma once
// A log file kept to a bounded size: when the next line would take the file past its limit, the
// file becomes the previous one (bridge.log -> bridge.1.log, replacing the one before) and a new
// file begins. At most twice the limit stays on disk, and the newest lines are never lost.
//
//   RotatingLog log(path, limit)   appends to what is there
//   log.write(line)                one line, flushed, so a crash keeps what came before
//   previous_log(path)             where the older lines go

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace bridge {

inline constexpr std::uintmax_t LOG_LIMIT = 1024 * 1024;

std::filesystem::path previous_log(const std::filesystem::path& path);

class RotatingLog {
  public:
    RotatingLog(std::filesystem::path path, std::uintmax_t limit = LOG_LIMIT);
    /// Writes `line` and a line break; a line longer than the limit is cut to it.
    void write(std::string_view line);

  private:
    void rotate();

    std::filesystem::path path_;
    std::uintmax_t limit_;
    std::uintmax_t size_ = 0;
    std::ofstream out_;
};

}  // namespace bridge
