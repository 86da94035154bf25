#pragma once
// The folder of watch mode's photos (--save-photos DIR): checked once at start, then one file
// per card in it.
//
//   photo_folder_problem(dir)         why DIR cannot take photos, or none
//   watch_photo_path(dir, nric, n)    DIR/{nric}.jpg, or DIR/card-{n}.jpg

#include <filesystem>
#include <optional>
#include <string>

namespace mykad {

/// Why no photo can be written into `dir` ("No such file or directory", "Not a directory",
/// "Permission denied", ...), or none when a file can be created there. The check creates a
/// file and removes it again, so it sees read-only mounts and access lists as a write would.
std::optional<std::string> photo_folder_problem(const std::filesystem::path& dir);

/// Where the photo of the `count`-th card of the run (from 1) goes: DIR/{nric}.jpg, or
/// DIR/card-{count}.jpg when the card has no NRIC. An NRIC is card text, so one that is not a
/// plain name of letters, digits and hyphens (a "../" in it, say) counts as none.
std::filesystem::path watch_photo_path(const std::filesystem::path& dir, const std::string& nric,
                                       int count);

}  // namespace mykad
