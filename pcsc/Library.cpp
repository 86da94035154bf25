#include "pcsc/Library.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "pcsc/ErrorTexts.h"

// Everything that differs between Windows, macOS and Linux lives in this file: how the library
// is opened and its symbols found, where its message texts come from, and the setup message.
#if defined(_WIN32)
#include <io.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace pcsc {

namespace {

#if defined(_WIN32)
using Handle = HMODULE;
std::wstring widen(const char* utf8) {
    std::wstring wide(
        static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), static_cast<int>(wide.size()));
    return wide;
}
std::string narrow(const wchar_t* wide, int length) {
    std::string utf8(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr,
                                                                  0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), static_cast<int>(utf8.size()),
                        nullptr, nullptr);
    return utf8;
}
Handle open_library(const char* name) {
    // A bare name is looked up in the system folder only, never beside the program or in the
    // working folder, where anyone could have placed a winscard.dll of their own.
    const bool bare = std::string_view(name).find_first_of("/\\") == std::string_view::npos;
    return LoadLibraryExW(widen(name).c_str(), nullptr, bare ? LOAD_LIBRARY_SEARCH_SYSTEM32 : 0);
}
/// The system's own text for a result code, in UTF-8; empty where it has none (Wine has none
/// for the smart-card codes).
std::string system_error_text(LONG code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string message = length > 0 && text ? narrow(text, static_cast<int>(length)) : "";
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return message;
}
void* find_symbol(Handle handle, const char* symbol) {
    return reinterpret_cast<void*>(GetProcAddress(handle, symbol));
}
void close_library(Handle handle) {
    FreeLibrary(handle);
}
bool stdout_is_terminal() {
    return _isatty(_fileno(stdout)) != 0;
}
std::string file_of(const void* address) {
    HMODULE module = nullptr;
    char path[MAX_PATH];
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(address), &module)) {
        return {};
    }
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}
// Windows exports the ANSI forms under an A suffix and has no stringify function.
constexpr const char* LIST_READERS_SYMBOL = "SCardListReadersA";
constexpr const char* CONNECT_SYMBOL = "SCardConnectA";
constexpr const char* GET_STATUS_CHANGE_SYMBOL = "SCardGetStatusChangeA";
constexpr const char* STRINGIFY_SYMBOL = nullptr;
#else
using Handle = void*;
Handle open_library(const char* name) {
    // Lazy binding: the library's own imports are bound as its calls first need them, not all at
    // start-up, where every program pays for them before its first PC/SC call.
    return dlopen(name, RTLD_LAZY | RTLD_LOCAL);
}
void* find_symbol(Handle handle, const char* symbol) {
    return dlsym(handle, symbol);
}
void close_library(Handle handle) {
    dlclose(handle);
}
bool stdout_is_terminal() {
    return isatty(STDOUT_FILENO) != 0;
}
std::string file_of(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fname ? info.dli_fname : "";
}
constexpr const char* LIST_READERS_SYMBOL = "SCardListReaders";
constexpr const char* CONNECT_SYMBOL = "SCardConnect";
constexpr const char* GET_STATUS_CHANGE_SYMBOL = "SCardGetStatusChange";
constexpr const char* STRINGIFY_SYMBOL = "pcsc_stringify_error";
#endif

/// Resolves `symbol` into `slot`; false when the library lacks it.
template <typename T>
bool resolve(Handle handle, const char* symbol, T& slot) {
    void* address = find_symbol(handle, symbol);
    slot = reinterpret_cast<T>(address);
    return address != nullptr;
}

/// The process's library, loaded by the first caller with the name it gives; immutable after.
const Library* loaded_library(const char* name) {
    static const std::optional<Library> library = load_library(name);
    return library ? &*library : nullptr;
}

/// What the layer calls when no library could be loaded: every call answers that there is no
/// service, so a program that skipped the start-up check gets errors it can show, not an exit.
const Library& absent_library() {
    static const SCARD_IO_REQUEST no_pci{};
    static const Library absent = [] {
        Library lib{};
        lib.establish_context = [](DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) -> LONG {
            if (context != nullptr) {
                *context = 0;
            }
            return SCARD_E_NO_SERVICE;
        };
        lib.release_context = [](SCARDCONTEXT) -> LONG { return SCARD_E_NO_SERVICE; };
        lib.list_readers = [](SCARDCONTEXT, LPCSTR, LPSTR, LPDWORD) -> LONG {
            return SCARD_E_NO_SERVICE;
        };
        lib.connect = [](SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE, LPDWORD) -> LONG {
            return SCARD_E_NO_SERVICE;
        };
        lib.disconnect = [](SCARDHANDLE, DWORD) -> LONG { return SCARD_E_NO_SERVICE; };
        lib.transmit = [](SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*,
                          LPBYTE, LPDWORD) -> LONG { return SCARD_E_NO_SERVICE; };
        lib.control = [](SCARDHANDLE, DWORD, LPCVOID, DWORD, LPVOID, DWORD,
                         LPDWORD returned) -> LONG {
            if (returned != nullptr) {
                *returned = 0;
            }
            return SCARD_E_NO_SERVICE;
        };
        lib.get_status_change = [](SCARDCONTEXT, DWORD, ReaderState*, DWORD) -> LONG {
            return SCARD_E_NO_SERVICE;
        };
        lib.cancel = [](SCARDCONTEXT) -> LONG { return SCARD_E_NO_SERVICE; };
        lib.begin_transaction = [](SCARDHANDLE) -> LONG { return SCARD_E_NO_SERVICE; };
        lib.end_transaction = [](SCARDHANDLE, DWORD) -> LONG { return SCARD_E_NO_SERVICE; };
        lib.stringify_error = nullptr;  // error_text() falls back to the layer's own texts
        lib.pci_t0 = &no_pci;
        lib.pci_t1 = &no_pci;
        lib.pci_raw = &no_pci;
        return lib;
    }();
    return absent;
}

[[noreturn]] void fail_setup() {
    std::cout << setup_message(current_platform()) << std::flush;
    wait_for_enter_on_terminal();
    std::exit(1);
}

}  // namespace

const char* default_library_name() {
    switch (current_platform()) {
        case Platform::Windows:
            return "winscard.dll";
        case Platform::MacOS:
            return "/System/Library/Frameworks/PCSC.framework/PCSC";
        case Platform::Linux:
            break;
    }
    return "libpcsclite.so.1";
}

std::optional<Library> load_library(const char* name) {
    Handle handle = open_library(name);
    if (!handle) {
        return std::nullopt;
    }
    Library lib{};
    bool complete = resolve(handle, "SCardEstablishContext", lib.establish_context) &&
                    resolve(handle, "SCardReleaseContext", lib.release_context) &&
                    resolve(handle, LIST_READERS_SYMBOL, lib.list_readers) &&
                    resolve(handle, CONNECT_SYMBOL, lib.connect) &&
                    resolve(handle, "SCardDisconnect", lib.disconnect) &&
                    resolve(handle, "SCardTransmit", lib.transmit) &&
                    resolve(handle, "SCardControl", lib.control) &&
                    resolve(handle, GET_STATUS_CHANGE_SYMBOL, lib.get_status_change) &&
                    resolve(handle, "SCardCancel", lib.cancel) &&
                    resolve(handle, "SCardBeginTransaction", lib.begin_transaction) &&
                    resolve(handle, "SCardEndTransaction", lib.end_transaction) &&
                    resolve(handle, "g_rgSCardT0Pci", lib.pci_t0) &&
                    resolve(handle, "g_rgSCardT1Pci", lib.pci_t1) &&
                    resolve(handle, "g_rgSCardRawPci", lib.pci_raw);
    if (complete && STRINGIFY_SYMBOL) {
        complete = resolve(handle, STRINGIFY_SYMBOL, lib.stringify_error);
    }
#if defined(_WIN32)
    if (!resolve(handle, "SCardAccessStartedEvent", lib.access_started_event) ||
        !resolve(handle, "SCardReleaseStartedEvent", lib.release_started_event)) {
        lib.access_started_event = nullptr;
        lib.release_started_event = nullptr;
    }
#endif
    if (!complete) {
        close_library(handle);
        return std::nullopt;
    }
    // The library stays loaded for the life of the process.
    return lib;
}

void startup_check(const char* library_name) {
    if (!loaded_library(library_name)) {
        fail_setup();
    }
}

const Library& library() {
    const Library* lib = loaded_library(default_library_name());
    return lib ? *lib : absent_library();
}

std::string error_text(LONG code) {
    const Library& lib = library();
    if (lib.stringify_error) {
        return lib.stringify_error(code);
    }
#if defined(_WIN32)
    if (std::string text = system_error_text(code); !text.empty()) {
        return text;
    }
#endif
    return pcsc_lite_error_text(code);
}

ServiceStart wait_service_started(std::chrono::milliseconds timeout) {
#if defined(_WIN32)
    const Library& lib = library();
    if (!lib.access_started_event) {
        return ServiceStart::Unknowable;
    }
    void* started = lib.access_started_event();
    if (!started) {
        return ServiceStart::Unknowable;
    }
    const DWORD waited =
        WaitForSingleObject(static_cast<HANDLE>(started), static_cast<DWORD>(timeout.count()));
    lib.release_started_event();
    return waited == WAIT_OBJECT_0 ? ServiceStart::Started : ServiceStart::NotYet;
#else
    (void)timeout;
    return ServiceStart::Unknowable;
#endif
}

std::string setup_message(Platform platform) {
    switch (platform) {
        case Platform::MacOS:
            return "PCSC framework library not found!\n"
                   "\n"
                   "For macOS, install using:\n"
                   "  brew install pcsc-lite\n"
                   "\n"
                   "Note: PCSC framework should be pre-installed on macOS.\n";
        case Platform::Windows:
            return "WinSCard library not found!\n"
                   "\n"
                   "For Windows, install using:\n"
                   "  sfc /scannow\n"
                   "\n"
                   "Note: Windows Smart Card API should be available by default.\n";
        case Platform::Linux:
            break;
    }
    return "pcsc-lite library not found!\n"
           "\n"
           "For Ubuntu/Linux, first install system dependencies:\n"
           "  sudo apt-get install pcscd libpcsclite1 libpcsclite-dev\n"
           "  sudo systemctl start pcscd\n"
           "  sudo systemctl enable pcscd\n"
           "\n"
           "Then install the PC/SC client library:\n"
           "  sudo apt-get install libpcsclite1\n";
}

std::string library_path() {
    // Any of the library's functions lies in its file; the loader knows which file that is.
    const Library* lib = loaded_library(default_library_name());
    if (!lib) {
        return {};
    }
    const std::string file = file_of(reinterpret_cast<const void*>(lib->establish_context));
    if (file.empty()) {
        return file;
    }
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(file, error);
    return error ? file : resolved.string();
}

void wait_for_enter_on_terminal() {
    if (stdout_is_terminal()) {
        std::cout << "Press Enter to exit..." << std::flush;
        std::string discarded;
        std::getline(std::cin, discarded);
    }
}

}  // namespace pcsc
