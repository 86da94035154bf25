#pragma once
// Links on the way to a file the programs write card data into. In a folder that every user may
// write to and that keeps each user's names to themselves (sticky and world-writable, as /tmp),
// another user can plant a link that sends the write into one of the caller's own files. The
// kernel's fs.protected_symlinks refuses such a link where it is switched on; these checks hold
// the same rule whatever the system's setting, and for the links a path is resolved through by
// hand, which the kernel never sees followed.
//
//   resolve_links(path)    where `path` leads once every link on the way is followed, each one
//                          held to that rule; throws LinkRefused for one that breaks it
//   check_not_planted(p)   refuses an existing non-link file `p` (a pipe) that another user put
//                          in such a folder

#include <filesystem>
#include <stdexcept>
#include <string>

namespace mykad {

/// A link or file at `path` that another user planted in a folder anyone may write to: nothing
/// is written through it.
class LinkRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// The path `path` names with every link followed (absolute, without "." or ".."), the last
/// name included; what does not exist yet is kept as written. A link is followed only when its
/// folder is not both sticky and world-writable, or the link's owner is the caller or the
/// folder's owner. Throws LinkRefused naming the link otherwise, std::system_error for a path
/// that cannot be looked at or that has too many links. On Windows, where no such folder
/// exists, the path as the system resolves it.
std::filesystem::path resolve_links(const std::filesystem::path& path);

/// Throws LinkRefused when `path` exists in a sticky, world-writable folder and is owned by
/// neither the caller nor that folder's owner. Nothing on Windows.
void check_not_planted(const std::filesystem::path& path);

}  // namespace mykad
