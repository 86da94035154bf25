#include "card/Diagnose.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "card/Bounded.h"
#include "card/MyKadError.h"
#include "card/Protocol.h"
#include "card/Session.h"
#include "pcsc/API.h"
#include "pcsc/LibraryStartup.h"
#include "pcsc/Monitor.h"
#include "tavrin/Version.h"

#if !defined(_WIN32)
#include <sys/utsname.h>
#endif

namespace mykad {
namespace {

/// The readers' states as the service reports them, in list order.
std::vector<pcsc::ReaderStatus> reader_states() {
    pcsc::Monitor monitor;
    // The first wait reports every reader at once; the bound only matters for a service that
    // stops answering between the listing and here.
    monitor.wait(DIAGNOSE_STATUS_BOUND);
    return monitor.readers();
}

/// What the SELECT's failure says about the card.
JpnFinding finding_of(const MyKadError& error) {
    switch (error.cause()) {
        case Cause::Card:
            return JpnFinding::Refused;
        case Cause::CardBusy:
            return JpnFinding::CardBusy;
        default:
            return JpnFinding::Failed;
    }
}

ReaderFinding examine(const pcsc::Reader& reader, const std::vector<pcsc::ReaderStatus>& states,
                      std::chrono::milliseconds busy_bound) {
    ReaderFinding finding;
    finding.name = reader.str();
    const auto state = std::find_if(states.begin(), states.end(), [&](const auto& status) {
        return status.name == reader.str();
    });
    if (state == states.end() || !state->card_present) {
        return finding;
    }
    finding.atr = state->atr;
    if (state->exclusive) {
        finding.slot = SlotFinding::Exclusive;
        return finding;
    }
    if (state->atr.empty()) {
        finding.slot = SlotFinding::Mute;
        return finding;
    }
    finding.slot = SlotFinding::CardPresent;
    try {
        // The SELECT alone: it reads nothing of the holder.
        with_card_session(
            reader, [](pcsc::SharedConnection& connection) { select_jpn(connection); }, busy_bound);
        finding.jpn = JpnFinding::Answered;
    } catch (const MyKadError& error) {
        finding.jpn = finding_of(error);
        finding.detail = error.what();
    }
    return finding;
}

#if !defined(_WIN32)
/// PRETTY_NAME of /etc/os-release, where there is one.
std::optional<std::string> distribution() {
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (line.starts_with("PRETTY_NAME=")) {
            std::string name = line.substr(12);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
                name = name.substr(1, name.size() - 2);
            }
            return name;
        }
    }
    return std::nullopt;
}
#endif

}  // namespace

Diagnosis diagnose(const std::string& program_name, std::chrono::milliseconds busy_bound,
                   std::chrono::milliseconds service_bound) {
    Diagnosis diagnosis;
    diagnosis.program = {program_name, tavrin::VERSION, build_description()};
    diagnosis.os = os_description();
    diagnosis.library.path = pcsc::library_path();

    const std::optional<pcsc::ReaderList> answer =
        run_bounded([] { return pcsc::list_readers_checked(); }, service_bound);
    if (!answer) {
        diagnosis.service = ServiceFinding::Hangs;
        diagnosis.service_detail = "no answer to the reader listing within " +
                                   std::to_string(service_bound.count()) + " ms";
        return diagnosis;
    }
    const pcsc::ReaderList& listing = *answer;
    if (listing.error) {
        diagnosis.service = listing.error->kind() == pcsc::ErrorKind::NoService
                                ? ServiceFinding::NotRunning
                                : ServiceFinding::Failing;
        diagnosis.service_detail = listing.error->text;
        return diagnosis;
    }
    const std::vector<pcsc::ReaderStatus> states =
        listing.readers.empty() ? std::vector<pcsc::ReaderStatus>{} : reader_states();
    for (const pcsc::Reader& reader : listing.readers) {
        diagnosis.readers.push_back(examine(reader, states, busy_bound));
    }
    return diagnosis;
}

std::string build_description() {
    std::string compiler;
#if defined(__clang__)
    compiler = "Clang " __clang_version__;
#elif defined(__GNUC__)
    compiler = "GCC " __VERSION__;
#elif defined(_MSC_VER)
    compiler = "MSVC " + std::to_string(_MSC_VER);
#else
    compiler = "unknown compiler";
#endif
    // The compiler's version string may end in blanks (clang's does).
    compiler.erase(compiler.find_last_not_of(' ') + 1);
    return std::string(TAVRIN_BUILD_TYPE) + ", " + compiler + ", " + TAVRIN_ARCHITECTURE;
}

std::string os_description() {
#if defined(_WIN32)
    // GetVersionEx reports Windows 8 to a program without a compatibility manifest, so no
    // version is better than a wrong one.
    return "Windows";
#else
    utsname name{};
    if (uname(&name) != 0) {
        return "unknown";
    }
    // Not the host name: it may name a person, and the report is meant to be shared.
    std::string text = std::string(name.sysname) + " " + name.release + " " + name.machine;
    if (const auto pretty = distribution()) {
        text += ", " + *pretty;
    }
    return text;
#endif
}

}  // namespace mykad
