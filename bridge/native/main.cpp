// mykad-host: the browser's native messaging host. The Tavrin extension's service worker starts
// it through connectNative; it answers the page's questions with the bridge's answers and
// grants, over standard input and output. See bridge/native/NativeHost.h and the README.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "bridge/PcscCardAccess.h"
#include "bridge/native/HostOptions.h"
#include "bridge/native/NativeFraming.h"
#include "bridge/native/NativeHost.h"
#include "bridge/policy/ConfigPlaces.h"
#include "pcsc/Diagnostics.h"
#include "pcsc/LibraryStartup.h"
#include "support/Console.h"
#include "tavrin/Version.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define fdopen _fdopen
#define fileno _fileno
#else
#include <unistd.h>

#include <csignal>
#endif

namespace {

using namespace std::chrono_literals;

/// How long a read in progress may go on once the browser has closed the port; with the event
/// thread's stop this keeps the host's end within a second.
constexpr auto RELEASE_BOUND = 700ms;

/// The protocol's own output. Standard output itself is pointed at standard error from here on,
/// so that nothing else written there (a library's diagnostic, a setup message) can ever corrupt
/// the channel.
std::FILE* take_protocol_output() {
    const int protocol = dup(fileno(stdout));
    if (protocol < 0) {
        return nullptr;
    }
    // A browser may start the host without a usable standard error; then stray output goes
    // nowhere rather than into the channel.
    if (fileno(stderr) < 0 || dup2(fileno(stderr), fileno(stdout)) < 0) {
#ifdef _WIN32
        if (!std::freopen("NUL", "wb", stdout)) {
#else
        if (!std::freopen("/dev/null", "wb", stdout)) {
#endif
            return nullptr;
        }
    }
#ifdef _WIN32
    _setmode(protocol, _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return fdopen(protocol, "wb");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string prog = mykad::program_stem(argc, argv, "mykad-host");
    const bridge::ParsedHostOptions parsed =
        bridge::parse_host_options(mykad::utf8_arguments(argc, argv));
    if (std::holds_alternative<bridge::HelpRequest>(parsed)) {
        mykad::use_utf8_streams();
        std::cout << bridge::host_help_text(prog);
        return 0;
    }
    if (std::holds_alternative<bridge::VersionRequest>(parsed)) {
        mykad::use_utf8_streams();
        std::cout << "mykad-host " << tavrin::VERSION << '\n';
        return 0;
    }
    if (const auto* usage = std::get_if<bridge::UsageError>(&parsed)) {
        std::cerr << prog << ": error: " << usage->message << '\n';
        return 2;
    }
    const auto& options = std::get<bridge::HostOptions>(parsed);

    std::FILE* const out = take_protocol_output();
    if (out == nullptr) {
        std::cerr << prog << ": cannot take standard output for the browser\n";
        return 1;
    }
#ifndef _WIN32
    // A browser that has gone makes a write fail, not end the process: the read is released.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const auto log = [&prog](std::string_view line) { std::cerr << prog << ": " << line << '\n'; };

    auto loaded = bridge::load_config(options.config);
    if (!loaded) {
        log(loaded.error());
        return 1;
    }
    log(loaded->note);
    bridge::Policy policy;
    policy.origins = std::move(loaded->config.origins);

    pcsc::startup_check();
    pcsc::set_diagnostic_stream(std::cerr);
    bridge::PcscCardAccess card;
    const auto send = [out](std::string_view json) {
        const std::optional<std::string> bytes = bridge::frame(json);
        if (!bytes) {
            return true;  // the host never makes one: reads over the limit are refused before
        }
        return std::fwrite(bytes->data(), 1, bytes->size(), out) == bytes->size() &&
               std::fflush(out) == 0;
    };
    const auto read = [](char* into, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            const std::size_t n = std::fread(into + got, 1, size - got, stdin);
            if (n == 0) {
                break;
            }
            got += n;
        }
        return got;
    };
    bridge::NativeHost host(std::move(policy), card, send, log);
    const bridge::HostEnd end = host.serve(read, RELEASE_BOUND);
    if (end.read == bridge::ReadLeft::Running) {
        // The read's thread still holds the card side: end without tearing it down. The system
        // closes our connection to the PC/SC service, which releases the card.
        log("a read in progress was abandoned");
        std::cerr.flush();
        std::_Exit(end.status);
    }
    return end.status;
}
