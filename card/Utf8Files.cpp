#include "card/Utf8Files.h"

#include <cerrno>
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
    return File(std::fopen(path.c_str(), mode));
#endif
}

}  // namespace mykad
