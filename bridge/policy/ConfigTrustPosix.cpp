// The config's owner and mode as this system keeps them.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge/policy/ConfigTrust.h"
#include "support/Utf8Files.h"

namespace bridge {
namespace {

// A failed look is itself a fault, so a missing or unreadable path is never passed over.
std::optional<std::string> fault_of(const std::string& what, const std::filesystem::path& path) {
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) {
        return what + " cannot be looked at: " + std::strerror(errno);
    }
    // The effective user is the one whose rights this process acts with.
    return posix_fault(what, PosixFacts{.owner = facts.st_uid, .mode = facts.st_mode}, ::geteuid());
}

}  // namespace

std::optional<std::string> config_trust_fault(const std::filesystem::path& file) {
    // Made absolute first: a bare "bridge.json" has an empty parent path, which stat could not
    // find, while the absolute one names the current folder.
    const std::filesystem::path absolute = std::filesystem::absolute(file);
    if (auto fault = fault_of("the file " + mykad::utf8_text(absolute), absolute)) {
        return fault;
    }
    const std::filesystem::path folder = absolute.parent_path();
    return fault_of("the folder " + mykad::utf8_text(folder), folder);
}

}  // namespace bridge
