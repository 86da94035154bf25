#include "support/Utf8Files.h"

#include <cerrno>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <string_view>
#include <system_error>

namespace mykad {

std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

File open_file(const std::filesystem::path& path, const char* mode) {
#if defined(_WIN32)
    // The runtime's _wfopen may not know "x": a random name makes a clash unlikely, and the
    // check keeps another program's file from being taken.
    std::error_code ignored;
    if (std::string_view(mode) == "wbx" && std::filesystem::exists(path, ignored)) {
        errno = EEXIST;
        return nullptr;
    }
    return File(_wfopen(path.c_str(), L"wb"));
#else
    // Every file made here holds card data: the user's alone, whatever the umask allows.
    const bool create_only = std::string_view(mode) == "wbx";
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC | (create_only ? O_EXCL : O_TRUNC),
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return nullptr;
    }
    File file(::fdopen(fd, "wb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
#endif
}

}  // namespace mykad
