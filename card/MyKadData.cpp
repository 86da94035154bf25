#include "card/MyKadData.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <system_error>

#include "card/MyKadError.h"
#include "card/SafeLinks.h"
#include "support/Utf8Files.h"

namespace mykad {
namespace {

namespace fs = std::filesystem;

/// The error for a photo that was not wholly written to `path`, with the system's reason.
std::system_error write_error(std::error_code error, const std::string& path) {
    return std::system_error(error, "Could not write the photo to \"" + path + "\"");
}

/// The error for a photo not written through a link or pipe that another user planted.
std::system_error refused_error(const LinkRefused& refused, const std::string& path) {
    return std::system_error(std::make_error_code(std::errc::permission_denied),
                             "Could not write the photo to \"" + path + "\": " + refused.what());
}

/// errno after a failed call. A short fwrite need not set it; EIO then stands for "the data did
/// not all go out".
std::error_code last_error() {
    return {errno != 0 ? errno : EIO, std::generic_category()};
}

/// Writes all of `bytes` into `file`, flushes and closes it; the system's error code when any of
/// that failed. The close is checked too: some file systems first report a full disk there.
std::optional<std::error_code> write_and_close(File file, const pcsc::Bytes& bytes) {
    errno = 0;
    std::optional<std::error_code> error;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0) {
        error = last_error();
    }
    if (std::fclose(file.release()) != 0 && !error) {
        error = last_error();
    }
    return error;
}

/// A new file in the folder of `target`, named after it and unlike any file there, readable by
/// the user alone; its path is put in `path`.
File create_temporary(const fs::path& target, fs::path& path) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Built from path pieces: a name outside the ANSI code page survives on Windows.
        path = target;
        path.replace_filename(fs::path(".") += target.filename());
        path += "." + std::to_string(random()) + ".tmp";
        errno = 0;
        // "x": fails where a file of that name exists, so another program's file is never taken.
        File file = open_file(path, "wbx");
        if (file || errno != EEXIST) {
            return file;
        }
    }
    return nullptr;
}

}  // namespace

std::string MyKadData::save_photo(const std::string& path, Links links) const {
    if (photo_jpeg.empty()) {
        throw MyKadError("No JPEG photo was read from the card.");
    }
    const fs::path target = utf8_path(path);
    std::error_code ignored;
    // Windows refuses a folder with EACCES where Linux says EISDIR: name it one way on both.
    if (fs::is_directory(links == Links::Replace ? fs::symlink_status(target, ignored)
                                                 : fs::status(target, ignored))) {
        throw write_error({EISDIR, std::generic_category()}, path);
    }
    // Every link on the way is followed by hand, each held to the rule for shared folders; with
    // Replace the last name is not followed: a link there is a file like any other, replaced.
    fs::path replaced;
    try {
        if (target.filename().empty()) {
            replaced = target;
        } else if (links == Links::Follow) {
            replaced = resolve_links(target);
        } else {
            const fs::path folder = target.parent_path();
            replaced = resolve_links(folder.empty() ? fs::path(".") : folder) / target.filename();
        }
    } catch (const LinkRefused& refused) {
        throw refused_error(refused, path);
    } catch (const std::system_error& failure) {
        throw write_error(failure.code(), path);
    }
    const fs::file_status status = fs::symlink_status(replaced, ignored);
    // A device (/dev/null), a pipe, a link left unresolved (a dangling one on Windows) or a path
    // without a file name cannot be replaced by a rename: those are written in place, as far as
    // the system lets, but never into another user's pipe in a shared folder.
    if (links == Links::Follow && (target.filename().empty() || fs::is_symlink(status) ||
                                   (fs::exists(status) && !fs::is_regular_file(status)))) {
        try {
            check_not_planted(replaced);
        } catch (const LinkRefused& refused) {
            throw refused_error(refused, path);
        }
        errno = 0;
        File file = open_file(replaced, "wb");
        if (!file) {
            throw write_error(last_error(), path);
        }
        if (const auto error = write_and_close(std::move(file), photo_jpeg)) {
            throw write_error(*error, path);
        }
        return path;
    }
    // The photo goes into a new file beside the old one, which a rename then replaces at once:
    // a write that fails half-way leaves the old photo as it was.
    fs::path temporary;
    File file = create_temporary(replaced, temporary);
    if (!file) {
        throw write_error(last_error(), path);
    }
    std::optional<std::error_code> error = write_and_close(std::move(file), photo_jpeg);
    if (!error && fs::is_regular_file(status)) {
        // The replaced file's permissions stay, as they did when it was truncated in place.
        fs::permissions(temporary, status.permissions(), ignored);
    }
    if (!error) {
        std::error_code renamed;
        fs::rename(temporary, replaced, renamed);
        if (renamed) {
            error = renamed;
        }
    }
    if (error) {
        fs::remove(temporary, ignored);
        throw write_error(*error, path);
    }
    return path;
}

}  // namespace mykad
