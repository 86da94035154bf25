/*
 * Appends lines to a file and swaps in a fresh one before a line would pass the limit, going by a
 * byte count kept in memory instead of asking the file system each time.
 */
#include "bridge/windows/RotatingLog.h"

#include <system_error>

namespace bridge {

namespace fs = std::filesystem;

fs::path previous_log(const fs::path& path) {
    fs::path previous = path;
    previous.replace_filename(path.stem().concat(".1").concat(path.extension().native()));
    return previous;
}

RotatingLog::RotatingLog(fs::path path, std::uintmax_t limit)
    : path_(std::move(path)), limit_(limit) {
    std::error_code error;
    const std::uintmax_t existing = fs::file_size(path_, error);
    size_ = error ? 0 : existing;
    // Binary keeps '\n' one byte on Windows, so the file grows by just what write() counts.
    out_.open(path_, std::ios::binary | std::ios::app);
}

void RotatingLog::write(std::string_view line) {
    // One byte is kept for the line break: with a limit of 100, a line is cut to 99.
    line = line.substr(0, limit_ - 1);
    const std::uintmax_t needed = line.size() + 1;
    if (size_ + needed > limit_) {
        rotate();
    }
    out_ << line << '\n';
    out_.flush();
    size_ += needed;
}

void RotatingLog::rotate() {
    out_.close();
    std::error_code ignored;
    // Removed first: a rename over an existing file fails on some systems.
    fs::remove(previous_log(path_), ignored);
    fs::rename(path_, previous_log(path_), ignored);
    out_.open(path_, std::ios::binary | std::ios::trunc);
    size_ = 0;
}

}  // namespace bridge
