/*
 * Splits the wide Windows command line afresh and converts each word to UTF-8; elsewhere argv is
 * copied byte for byte and the streams are left alone. The program's stem comes from argv[0] on
 * both.
 */
#include "support/Console.h"

#include <filesystem>

#if defined(_WIN32)
// windows.h first: shellapi.h builds on its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <memory>
#endif

namespace mykad {

#if defined(_WIN32)
namespace {

std::string to_utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The size counts the terminating zero: 0 means the conversion failed, 1 an empty text, and
    // "é" gives 3, cut to 2 below.
    if (size <= 1) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back();  // the terminating zero
    return utf8;
}

// CommandLineToArgvW returns the pointers and their strings in one block, so a single LocalFree
// releases both.
struct LocalFreer {
    void operator()(wchar_t** words) const { LocalFree(words); }
};

}  // namespace

std::vector<std::string> utf8_arguments(int, char**) {
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalFreer> words(
        CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> args;
    // When the split fails, `words` is null and the list stays empty.
    for (int i = 1; words && i < count; ++i) {
        args.push_back(to_utf8(words.get()[i]));
    }
    return args;
}

void use_utf8_streams() {
    // Text still buffered must leave under the old mode before it changes.
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
}

#else

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

void use_utf8_streams() {}

#endif

std::string program_stem(int argc, char** argv, const std::string& fallback) {
    if (argc < 1 || argv[0] == nullptr) {
        return fallback;
    }
    const std::string stem = std::filesystem::path(argv[0]).stem().string();
    // A path ending in a slash has an empty stem.
    return stem.empty() ? fallback : stem;
}

}  // namespace mykad
