#include "sim/OuterStack.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace sim {

namespace {

// pcsc-stack restarts pcscd within a second or two; a loaded machine may take longer.
constexpr auto REPLUG_TIMEOUT = std::chrono::seconds(15);
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);
constexpr const char* KILL_PROGRAM = "/bin/kill";

// Whether PC/SC shows `readers` now; no service counts as no readers, as the shim makes it.
bool shown(Readers readers) {
    if (readers == Readers::Two) {
        return readers_listed(Readers::Two);
    }
    const auto names = listed_readers();
    return !names || names->empty();
}

bool wait_until_shown(Readers readers) {
    const auto deadline = std::chrono::steady_clock::now() + REPLUG_TIMEOUT;
    while (!shown(readers)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    return true;
}

std::uint32_t stack_pid() {
    const char* text = std::getenv(OUTER_STACK_PID_VARIABLE);
    if (text == nullptr || *text == '\0') {
        throw std::runtime_error(std::string(OUTER_STACK_PID_VARIABLE) +
                                 " is not set: run this program inside pcsc-stack "
                                 "(tests/windows/check does)");
    }
    char* end = nullptr;
    const unsigned long pid = std::strtoul(text, &end, 10);
    if (*end != '\0' || pid == 0 || pid > 0xFFFFFFFFUL) {
        throw std::runtime_error(std::string(OUTER_STACK_PID_VARIABLE) + " is not a pid: " + text);
    }
    return static_cast<std::uint32_t>(pid);
}

// The Windows name Wine gives a Unix path. Throws outside Wine, which has no such names.
std::wstring windows_name(const char* unix_path) {
    using Convert = WCHAR*(CDECL*)(const char*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC address =
        kernel == nullptr ? nullptr : GetProcAddress(kernel, "wine_get_dos_file_name");
    if (address == nullptr) {
        throw std::runtime_error(
            "not running under Wine, whose Unix programs signal the outer stack");
    }
    const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void (*)()>(address));
    WCHAR* name = convert(unix_path);
    if (name == nullptr) {
        throw std::runtime_error(std::string("Wine has no Windows name for ") + unix_path);
    }
    std::wstring result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Runs the Unix program kill to send `signal` to `pid`.
void send_signal(std::uint32_t pid, const wchar_t* signal) {
    const std::wstring program = windows_name(KILL_PROGRAM);
    std::wstring command = std::wstring(L"kill -") + signal + L" " + std::to_wstring(pid);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &process) == 0) {
        throw std::runtime_error(std::string("cannot run ") + KILL_PROGRAM + " (Windows error " +
                                 std::to_string(GetLastError()) + ")");
    }
    // Wine gives none for a Unix process today; a later one might.
    if (process.hThread != nullptr) {
        CloseHandle(process.hThread);
    }
    if (process.hProcess != nullptr) {
        CloseHandle(process.hProcess);
    }
}

}  // namespace

OuterStack::OuterStack() : pid_(stack_pid()) {
    windows_name(KILL_PROGRAM);  // refuses now, not at the first replug, outside Wine
    if (!wait_until_shown(Readers::Two)) {
        throw std::runtime_error("PC/SC does not list the two readers of the pcsc-stack with pid " +
                                 std::to_string(pid_) + " (start it with --readers two)");
    }
}

void OuterStack::stop_pcscd() {
    replug(L"USR1", Readers::None);
    running_ = false;
}

void OuterStack::start_pcscd(Readers readers) {
    if (readers == Readers::Two) {
        // PC/SC would list the readers of the pcscd before the restart as well.
        if (running_ && readers_ == Readers::Two) {
            stop_pcscd();
        }
        replug(L"USR2", Readers::Two);
    } else {
        replug(L"USR1", Readers::None);
    }
    running_ = true;
    readers_ = readers;
}

bool OuterStack::running() const {
    return running_;
}

Readers OuterStack::readers() const {
    return readers_;
}

void OuterStack::replug(const wchar_t* signal, Readers expected) {
    send_signal(pid_, signal);
    if (!wait_until_shown(expected)) {
        throw std::runtime_error(std::string("PC/SC did not show the readers ") +
                                 (expected == Readers::Two ? "come back" : "go") +
                                 " after signalling the pcsc-stack with pid " +
                                 std::to_string(pid_));
    }
}

}  // namespace sim
