#include "card/MyKadData.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <variant>

#include "card/Fields.h"
#include "card/MyKadError.h"

namespace mykad {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

/// The error for a photo file that was not wholly written, with the system's reason.
std::system_error write_error(const std::string& path) {
    // A short fwrite need not set errno; EIO then stands for "the data did not all go out".
    const int error = errno != 0 ? errno : EIO;
    return std::system_error(error, std::generic_category(),
                             "Could not write the photo to \"" + path + "\"");
}

nlohmann::ordered_json json_value(const std::string& text) {
    return text;
}

/// An age as a number, or null when there is none.
nlohmann::ordered_json json_value(const std::optional<int>& age) {
    return age ? nlohmann::ordered_json(*age) : nlohmann::ordered_json(nullptr);
}

/// Opens `path` (UTF-8) for writing in binary mode. Windows' fopen would read the name in the
/// ANSI code page, so there it goes through the wide name.
std::FILE* open_for_writing(const std::string& path) {
#if defined(_WIN32)
    const std::filesystem::path name(std::u8string(path.begin(), path.end()));
    return _wfopen(name.c_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

}  // namespace

nlohmann::ordered_json MyKadData::as_dict(IncludePhoto include_photo) const {
    nlohmann::ordered_json dict;
    for (const FieldSpec& spec : FIELD_TABLE) {
        dict[spec.key] =
            std::visit([this](auto member) { return json_value(this->*member); }, spec.member);
    }
    if (include_photo == IncludePhoto::Yes) {
        dict["photo_jpeg_bytes"] = photo_jpeg.size();
    }
    return dict;
}

std::string MyKadData::save_photo(const std::string& path) const {
    if (photo_jpeg.empty()) {
        throw MyKadError("No JPEG photo was read from the card.");
    }
    // Windows refuses a folder with EACCES where Linux says EISDIR: name it one way on both.
    std::error_code ignored;
    if (std::filesystem::is_directory(std::u8string(path.begin(), path.end()), ignored)) {
        errno = EISDIR;
        throw write_error(path);
    }
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(open_for_writing(path));
    if (!file) {
        throw write_error(path);
    }
    if (std::fwrite(photo_jpeg.data(), 1, photo_jpeg.size(), file.get()) != photo_jpeg.size() ||
        std::fflush(file.get()) != 0) {
        throw write_error(path);
    }
    // The close is where a full disk can first show on some file systems, so it is checked too.
    if (std::fclose(file.release()) != 0) {
        throw write_error(path);
    }
    return path;
}

}  // namespace mykad
