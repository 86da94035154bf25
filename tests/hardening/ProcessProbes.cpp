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

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

}  // namespace hardening
