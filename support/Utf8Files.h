#pragma once
// Paths named in UTF-8 and the files behind them, the same on every system. On Windows a narrow
// path or fopen name is read in the ANSI code page, where most of the world's letters are missing.
//
//   utf8_path(text)     a UTF-8 text as a file-system path
//   utf8_text(path)     a path as UTF-8 text
//   File                an open C file, closed when it goes
//   open_file(p, mode)  fopen by the path's own (wide on Windows) name; "wbx" creates only;
//                       a new file is the user's alone

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace mykad {

std::filesystem::path utf8_path(std::string_view text);

std::string utf8_text(const std::filesystem::path& path);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

/// Opens `path` with `mode`: "wb", or "wbx" to create a new file only (errno EEXIST where one
/// exists). A file it creates is readable and writable by the user alone (0600, whatever the
/// umask) on POSIX, and has the folder's inherited ACL on Windows. Null with errno set on failure.
File open_file(const std::filesystem::path& path, const char* mode);

}  // namespace mykad
