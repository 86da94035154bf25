/*
 * Settles where watch mode's photos go and whether the folder can take them. The folder is tested
 * by creating a file in it, and card text becomes a file name only after an allow-list check.
 */
#include "cli/WatchPhotos.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>

#include "support/Utf8Files.h"

namespace mykad {
namespace {

bool plain_name(const std::string& text) {
    // "12-3" passes; "-12" fails on its leading hyphen and "1.2" on its dot.
    return !text.empty() && text.size() <= 64 && text.front() != '-' &&
           std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c == '-';
           });
}

}  // namespace

std::optional<std::string> photo_folder_problem(const std::filesystem::path& dir) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(dir, error);
    if (error) {
        return error.message();
    }
    if (!std::filesystem::is_directory(status)) {
        return std::generic_category().message(ENOTDIR);
    }
    // A name no photo takes ("card-" and NRICs have no dot in front), removed at once.
    const std::filesystem::path probe =
        dir / (".mykad-probe-" + std::to_string(std::random_device{}()));
    // Cleared so that an older errno is not reported as the reason; if the open fails and leaves
    // it at 0, EACCES stands in.
    errno = 0;
    if (!open_file(probe, "wbx")) {
        return std::generic_category().message(errno != 0 ? errno : EACCES);
    }
    std::filesystem::remove(probe, error);
    return std::nullopt;
}

std::filesystem::path watch_photo_path(const std::filesystem::path& dir, const std::string& nric,
                                       int count) {
    return dir / (plain_name(nric) ? nric + ".jpg" : "card-" + std::to_string(count) + ".jpg");
}

}  // namespace mykad
