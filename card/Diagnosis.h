#pragma once
// What a diagnostics report found, and the report as plain text a user pastes into a bug
// tracker. The findings hold no personal data: nothing of a card but its answer-to-reset and the
// status of one SELECT.
//
//   Diagnosis              the program, the system, the PC/SC library and service, each reader
//   report_text(d)         the report: sections with headings, each problem with what to do
//   mykad_answered(d)      whether the JPN application of a card in some reader answered
//   report_exit_status(d)  0 when a MyKad answered, 1 otherwise
//
// diagnose() (Diagnose.h) gathers a Diagnosis from the running system.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mykad {

/// The program that made the report.
struct ProgramInfo {
    std::string name;     // "mykad" or "tavrin"
    std::string version;  // the project's version
    std::string build;    // build type, compiler, architecture
};

/// The PC/SC library the process loaded.
struct LibraryFinding {
    std::string path;                    // empty when the platform does not say
    std::optional<std::string> version;  // where the platform tells it
};

/// Whether the PC/SC service answered a request for its readers.
enum class ServiceFinding {
    Answers,
    NotRunning,  // not running or not reachable
    Failing,     // it answered with an error
    Hangs,       // it did not answer within the bound (a stopped or stuck pcscd)
};

/// What a reader reported about its slot.
enum class SlotFinding {
    Empty,
    CardPresent,
    Mute,       // a card is in, but it gave no answer-to-reset
    Exclusive,  // another program holds the card in exclusive mode
};

/// What the JPN application of the card in a reader did with its SELECT.
enum class JpnFinding {
    NotTried,  // no card, a mute one, or one held exclusively
    Answered,
    Refused,   // the card answered with a status other than success: not a MyKad
    CardBusy,  // another program held the card beyond the report's bound
    Failed,    // the card or the service failed during the exchange
};

/// One reader and the card in it.
struct ReaderFinding {
    std::string name;
    SlotFinding slot = SlotFinding::Empty;
    std::vector<std::uint8_t> atr;
    JpnFinding jpn = JpnFinding::NotTried;
    std::string detail;  // the card layer's message when the SELECT did not succeed
};

/// Everything a report says, gathered by diagnose().
struct Diagnosis {
    ProgramInfo program;
    std::string os;
    LibraryFinding library;
    ServiceFinding service = ServiceFinding::Answers;
    std::string service_detail;  // the PC/SC error text when the service did not answer
    std::vector<ReaderFinding> readers;
};

/// The report as plain text, ending with a line break.
std::string report_text(const Diagnosis& diagnosis);

/// Whether a card answered the SELECT of the JPN application.
bool mykad_answered(const Diagnosis& diagnosis);

/// 0 when a MyKad answered, 1 otherwise.
int report_exit_status(const Diagnosis& diagnosis);

}  // namespace mykad
