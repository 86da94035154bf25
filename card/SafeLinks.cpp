#include "card/SafeLinks.h"

#include <cerrno>
#include <system_error>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#endif

#include "support/Utf8Files.h"

namespace mykad {
namespace {

namespace fs = std::filesystem;

#if !defined(_WIN32)
/// Linux's own bound on the links of one path.
constexpr int MAX_LINKS = 40;

/// lstat, or stat with `follow`; the system's error as an exception.
struct stat look_at(const fs::path& path, bool follow) {
    struct stat info {};
    if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) {
        throw std::system_error(errno, std::generic_category(), utf8_text(path));
    }
    return info;
}

/// The kernel's rule: in a folder where anyone may make a name and only its owner may remove
/// it, a name belongs to whoever made it; it is trusted only when that is the caller or the
/// folder's owner.
void hold_to_the_rule(const fs::path& path, const struct stat& object, const char* what) {
    const struct stat folder = look_at(path.parent_path(), true);
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (shared && object.st_uid != ::geteuid() && object.st_uid != folder.st_uid) {
        throw LinkRefused("\"" + utf8_text(path) + "\" is " + what + " that another user (uid " +
                          std::to_string(object.st_uid) + ") made in " +
                          utf8_text(path.parent_path()) +
                          ", a folder anyone may write to: it is not written through");
    }
}
#endif

}  // namespace

#if !defined(_WIN32)
fs::path resolve_links(const fs::path& path) {
    // Names still to walk, and the walked part, which holds no link.
    std::deque<fs::path> pending;
    for (const fs::path& name : fs::absolute(path).relative_path()) {
        pending.push_back(name);
    }
    fs::path walked = "/";
    int links = 0;
    while (!pending.empty()) {
        const fs::path name = std::move(pending.front());
        pending.pop_front();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            // `walked` holds no link, so its parent is the one the system would find.
            walked = walked.parent_path();
            continue;
        }
        const fs::path next = walked / name;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                throw std::system_error(errno, std::generic_category(), utf8_text(next));
            }
            // Not there yet (the file to be made): the rest is taken as written.
            walked = next;
            for (const fs::path& rest : pending) {
                walked /= rest;
            }
            return walked.lexically_normal();
        }
        if (!S_ISLNK(info.st_mode)) {
            walked = next;
            continue;
        }
        hold_to_the_rule(next, info, "a link");
        if (++links > MAX_LINKS) {
            throw std::system_error(ELOOP, std::generic_category(), utf8_text(path));
        }
        const fs::path target = fs::read_symlink(next);
        if (target.empty()) {
            throw std::system_error(ENOENT, std::generic_category(), utf8_text(next));
        }
        if (target.is_absolute()) {
            walked = "/";
        }
        for (auto name_in_target = std::prev(target.end());; --name_in_target) {
            pending.push_front(*name_in_target);
            if (name_in_target == target.begin()) {
                break;
            }
        }
        if (target.is_absolute()) {
            pending.pop_front();  // the root, which `walked` is already
        }
    }
    return walked;
}

void check_not_planted(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        hold_to_the_rule(path, info, "a file");
    }
}
#else
fs::path resolve_links(const fs::path& path) {
    // A link there needs a privilege most users lack: the one at the end is followed, as ever.
    std::error_code ignored;
    if (!fs::is_symlink(fs::symlink_status(path, ignored))) {
        return path;
    }
    const fs::path resolved = fs::canonical(path, ignored);
    return resolved.empty() ? path : resolved;
}

void check_not_planted(const fs::path&) {}
#endif

}  // namespace mykad
