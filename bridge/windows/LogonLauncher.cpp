// mykad-bridge-logon.exe: starts mykad-bridge.exe at a Windows logon (the installer's HKLM Run
// value) with no console window, and keeps its log in %LOCALAPPDATA%\Tavrin\bridge.log.
//
// A small Windows-subsystem launcher rather than a Windows-subsystem build of the bridge: the
// bridge stays one console program, signed and tested once, whose output an administrator sees
// by running it in a console; this launcher only hides it and timestamps its lines into a file
// kept to two of 1 MiB (bridge.log and bridge.1.log), the same lines as on Linux.
//
// One bridge per session: a named mutex in the session's own namespace ("Local\"), held while
// the bridge runs. A second start (the clerk starting it again, a second logon script) ends at
// once with status 0 and says so in the log.
//
// Sessions do not each have their own port: every session of a computer shares the loopback
// addresses, so the first session's bridge would hold port 24880 for all of them. The bridge
// serves only its own user's connections, but the other sessions' pages would still find no
// bridge of their own. On a computer shared by sessions (a terminal server, a multi-session
// host, a second user switched to) the launcher therefore starts nothing unless the machine's
// policy asks for it (SharedComputer.h), says why in the log, and pages use the extension.

#include <windows.h>
// windows.h first: the shell's headers build on its types.
#include <shlobj.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "bridge/windows/RotatingLog.h"
#include "bridge/windows/SessionsWindows.h"
#include "support/Utf8Files.h"

namespace {

namespace fs = std::filesystem;

struct Handle {
    HANDLE value = nullptr;
    Handle() = default;
    explicit Handle(HANDLE h) : value(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (value) {
            CloseHandle(value);
        }
    }
};

fs::path known_folder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    fs::path folder;
    if (SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path) == S_OK) {
        folder = path;
    }
    CoTaskMemFree(path);
    return folder;
}

fs::path own_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return fs::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

/// The command line after the program's own name, handed on to the bridge as it stands.
std::wstring_view arguments(std::wstring_view line) {
    std::size_t at = 0;
    if (line.starts_with(L'"')) {
        at = line.find(L'"', 1);
        at = at == std::wstring_view::npos ? line.size() : at + 1;
    } else {
        at = std::min(line.find_first_of(L" \t"), line.size());
    }
    line.remove_prefix(at);
    return line.substr(std::min(line.find_first_not_of(L" \t"), line.size()));
}

class TimedLog {
  public:
    explicit TimedLog(const fs::path& file) : log_(file) {}
    void write(std::string_view line) {
        const std::time_t now = std::time(nullptr);
        char stamp[32] = "";
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", std::gmtime(&now));
        log_.write(stamp + std::string(line));
    }

  private:
    bridge::RotatingLog log_;
};

/// Copies the bridge's lines from `pipe` into the log until the bridge closes its end.
void copy_lines(HANDLE pipe, TimedLog& log) {
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string_view line(pending.data(), end);
            if (line.ends_with('\r')) {
                line.remove_suffix(1);
            }
            log.write(line);
            pending.erase(0, end + 1);
        }
    }
    if (!pending.empty()) {
        log.write(pending);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const fs::path folder = known_folder(FOLDERID_LocalAppData) / L"Tavrin";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    TimedLog log(folder / L"bridge.log");

    const Handle session_lock(CreateMutexW(nullptr, TRUE, L"Local\\Tavrin.mykad-bridge"));
    if (!session_lock.value || GetLastError() == ERROR_ALREADY_EXISTS) {
        log.write("mykad-bridge is already running in this session; this start ends here");
        return 0;
    }

    const bridge::LogonDecision decision =
        bridge::logon_start(bridge::sessions_seen(), bridge::shared_computer_policy());
    if (!decision.reason.empty()) {
        log.write("mykad-bridge-logon: " + decision.reason);
    }
    if (decision.start == bridge::LogonStart::Skip) {
        return 0;
    }

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        log.write("mykad-bridge-logon: cannot make a pipe for the bridge's log");
        return 1;
    }
    const Handle reader(read_end);
    Handle writer(write_end);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    const Handle nothing(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr));

    const fs::path bridge = own_folder() / L"mykad-bridge.exe";
    std::wstring command = L"\"" + bridge.wstring() + L"\"";
    // No --config: the bridge finds the machine's settings (which the installer writes) and the
    // clerk's by itself, the machine's file being the policy when it is there.
    if (const std::wstring_view rest = arguments(GetCommandLineW()); !rest.empty()) {
        command += L" ";
        command += rest;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing.value;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(bridge.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &started)) {
        log.write("mykad-bridge-logon: cannot start " + mykad::utf8_text(bridge) + " (error " +
                  std::to_string(GetLastError()) + ")");
        return 1;
    }
    const Handle process(started.hProcess);
    const Handle thread(started.hThread);
    // Only the bridge holds the pipe's write end now, so its exit ends the copy.
    CloseHandle(writer.value);
    writer.value = nullptr;
    copy_lines(read_end, log);

    WaitForSingleObject(process.value, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.value, &status);
    if (status != 0) {
        log.write("mykad-bridge ended with status " + std::to_string(status));
    }
    return int(status);
}
