#include "tests/hardening/ProcessProbes.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace hardening {

int open_descriptors() {
    // The directory iterator holds one descriptor of its own while it lists the others.
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count - 1;
}

namespace {

/// A number from a "Key: value" line of a /proc status file; 0 when it has none.
long status_value(const std::string& path, const std::string& wanted) {
    std::ifstream status(path);
    std::string key;
    while (status >> key) {
        if (key == wanted) {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

}  // namespace

long resident_kib() {
    return status_value("/proc/self/status", "VmRSS:");
}

ProcessFigures figures_of(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    ProcessFigures figures;
    std::error_code error;
    for (std::filesystem::directory_iterator it(proc + "/fd", error), end; !error && it != end;
         it.increment(error)) {
        ++figures.descriptors;
        std::error_code unreadable;
        const std::filesystem::path target = std::filesystem::read_symlink(it->path(), unreadable);
        if (!unreadable && target.native().starts_with("socket:")) {
            ++figures.sockets;
        }
    }
    figures.threads = static_cast<int>(status_value(proc + "/status", "Threads:"));
    figures.rss_kib = status_value(proc + "/status", "VmRSS:");
    return figures;
}

}  // namespace hardening
