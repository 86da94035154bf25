/*
 * Turns a finished Diagnosis into the plain-text report and the exit status, without asking the
 * system for anything but the current platform. report_text writes the sections in a fixed order
 * through one Writer, which holds the growing text and a running count of problems. A finding that
 * counts as a problem goes through Writer::problem, which looks up its wording in ADVICE and
 * raises the count. The summary reads that count, so it has to come after the service and reader
 * sections. Free text taken from the Diagnosis passes through without_controls before it is
 * written.
 */
#include "card/Diagnosis.h"

#include <algorithm>
#include <sstream>

#include "card/Atr.h"
#include "card/TerminalText.h"
#include "pcsc/Hex.h"
#include "pcsc/System.h"

namespace mykad {
namespace {

using pcsc::hex_bytes;

/// Everything the report can find wrong; each has one line of what to do (ADVICE).
enum class Problem {
    ServiceNotRunning,
    ServiceFailing,
    ServiceHangs,
    NoReaders,
    NoCard,
    MuteCard,
    // Comes from the slot's state, before a SELECT is tried; CardBusy below comes from the outcome
    // of the SELECT itself.
    HeldExclusively,
    CardBusy,
    SelectRefused,
    ExchangeFailed,
};

// One row of ADVICE. A null to_do means the remedy depends on the platform and is taken from
// start_service_hint() when the problem is written.
struct Advice {
    Problem problem;
    const char* what;
    const char* to_do;
};

/// What to do when the service does not run, on each system.
const char* start_service_hint() {
    switch (pcsc::current_platform()) {
        case pcsc::Platform::MacOS:
            return "Unplug the reader and plug it in again: macOS starts its smart-card service "
                   "for a reader it sees.";
        case pcsc::Platform::Windows:
            return "Start the Windows service \"Smart Card\" (services.msc), then run this report "
                   "again.";
        // Linux shares the text after the switch, which also serves a platform value that has no
        // case here.
        case pcsc::Platform::Linux:
            break;
    }
    return "On Debian and Ubuntu: sudo systemctl start pcscd";
}

// Shared by HeldExclusively and CardBusy: the user's remedy is the same whether the other program
// holds the card exclusively or just keeps it busy.
constexpr const char* CLOSE_OTHERS =
    "Close the other smart-card programs (another Tavrin or mykad, a browser's ID-card "
    "plug-in), then run this report again.";

// Rows are found by their problem value, not by position, so their order is free. A new Problem
// needs a row here, because advice() counts on finding one.
const Advice ADVICE[] = {
    {Problem::ServiceNotRunning, "The PC/SC service is not running or not reachable.", nullptr},
    {Problem::ServiceFailing, "The PC/SC service answered with an error.",
     "Restart the PC/SC service (on Debian and Ubuntu: sudo systemctl restart pcscd), then run "
     "this report again."},
    {Problem::ServiceHangs, "The PC/SC service does not answer.",
     "Restart the PC/SC service (on Debian and Ubuntu: sudo systemctl restart pcscd), then run "
     "this report again."},
    {Problem::NoReaders, "The PC/SC service knows no reader.",
     "Plug in the reader (the ZR60X), check its USB cable, then run this report again."},
    {Problem::NoCard, "No card is in this reader.",
     "Insert the MyKad, contact side down, then run this report again."},
    {Problem::MuteCard, "A card is in this reader but gives no answer-to-reset.",
     "Take the card out and insert it again, contact side down; if it stays silent, clean its "
     "contacts or try another card."},
    {Problem::HeldExclusively, "Another program holds this card for itself.", CLOSE_OTHERS},
    {Problem::CardBusy, "Another program kept this card busy and the report could not get to it.",
     CLOSE_OTHERS},
    {Problem::SelectRefused,
     "The card refused the SELECT of the JPN application: it is not a MyKad, or not one this "
     "program can read.",
     "Insert a MyKad, contact side down, then run this report again."},
    {Problem::ExchangeFailed, "The exchange with the card failed.",
     "Take the card out, insert it again and run this report again; if it fails again, attach "
     "this report to the bug report."},
};

// The search result is dereferenced without a check for the end of the table, so the precondition
// is that ADVICE has a row for the problem. The reference points into a table that lives as long
// as the program, so callers may keep it.
const Advice& advice(Problem problem) {
    return *std::find_if(std::begin(ADVICE), std::end(ADVICE),
                         [problem](const Advice& row) { return row.problem == problem; });
}

/// Writes the report, counting the problems it names.
class Writer {
  public:
    void heading(std::string_view title) {
        // Nothing is written yet before the first heading, so the report does not open with an
        // empty line; later headings are set off by one.
        if (out_.tellp() > 0) {
            out_ << '\n';
        }
        out_ << "== " << title << " ==\n";
    }
    void line(std::string_view indent, std::string_view text) { out_ << indent << text << '\n'; }
    // Both lines take the same indent, so a problem of one reader lines up under that reader while
    // a service problem starts at the margin. This is the one place where the count goes up.
    void problem(std::string_view indent, Problem problem) {
        const Advice& row = advice(problem);
        const char* to_do = row.to_do ? row.to_do : start_service_hint();
        out_ << indent << "Problem: " << row.what << '\n' << indent << "To do: " << to_do << '\n';
        ++problems_;
    }
    int problems() const { return problems_; }
    std::string text() const { return out_.str(); }

  private:
    std::ostringstream out_;
    int problems_ = 0;
};

// The switch has no default, so a compiler can warn when a new SlotFinding lacks a text; the empty
// string after it only serves values outside the enum.
const char* slot_text(SlotFinding slot) {
    switch (slot) {
        case SlotFinding::Empty:
            return "none";
        case SlotFinding::CardPresent:
            return "present";
        case SlotFinding::Mute:
            return "present, no answer-to-reset (mute)";
        case SlotFinding::Exclusive:
            return "present, held exclusively by another program";
    }
    return "";
}

// Writes one reader's block. The slot decides first: an empty, mute or exclusively held slot ends
// the block early, and only CardPresent goes on to the SELECT's outcome. At most one problem is
// counted per reader.
void write_reader(Writer& out, std::size_t number, const ReaderFinding& reader,
                  bool card_anywhere) {
    constexpr std::string_view indent = "   ";
    out.line("", std::to_string(number) + ": " + without_controls(reader.name));
    out.line(indent, std::string("Card: ") + slot_text(reader.slot));
    // Depends on the bytes and not on the slot, so a card held exclusively still shows its
    // answer-to-reset if one was reported.
    if (!reader.atr.empty()) {
        out.line(indent, "ATR: " + hex_bytes(reader.atr));
        out.line(indent, "ATR decoded: " + describe_atr(reader.atr));
    }
    switch (reader.slot) {
        case SlotFinding::Empty:
            // An empty reader beside one with a card is no fault; with no card anywhere it is.
            if (!card_anywhere) {
                // Counted once per empty reader: two readers, both empty, add two problems to the
                // summary.
                out.problem(indent, Problem::NoCard);
            }
            return;
        case SlotFinding::Mute:
            out.problem(indent, Problem::MuteCard);
            return;
        case SlotFinding::Exclusive:
            out.problem(indent, Problem::HeldExclusively);
            return;
        case SlotFinding::CardPresent:
            break;
    }
    // Carries its own leading space and brackets, so it can be appended as it is: a detail of
    // "timeout" becomes " (timeout)", and an empty one adds nothing.
    const std::string detail =
        reader.detail.empty() ? "" : " (" + without_controls(reader.detail) + ")";
    switch (reader.jpn) {
        case JpnFinding::NotTried:
            out.line(indent, "JPN application: not tried");
            break;
        case JpnFinding::Answered:
            out.line(indent, "JPN application: answered its SELECT (a MyKad)");
            break;
        case JpnFinding::Refused:
            out.line(indent, "JPN application: refused its SELECT" + detail);
            out.problem(indent, Problem::SelectRefused);
            break;
        case JpnFinding::CardBusy:
            out.line(indent, "JPN application: not reached, the card is in use" + detail);
            out.problem(indent, Problem::CardBusy);
            break;
        case JpnFinding::Failed:
            out.line(indent, "JPN application: the SELECT failed" + detail);
            out.problem(indent, Problem::ExchangeFailed);
            break;
    }
}

void write_readers(Writer& out, const Diagnosis& diagnosis) {
    out.heading("Readers");
    // No problem is counted here, since report_text has already counted one for the service; a
    // second would inflate the summary.
    if (diagnosis.service != ServiceFinding::Answers) {
        out.line("", "Not listed: the PC/SC service did not answer.");
        return;
    }
    if (diagnosis.readers.empty()) {
        out.line("", "None.");
        out.problem("", Problem::NoReaders);
        return;
    }
    // A mute or exclusively held card counts as a card too, so an empty reader beside one is not
    // reported as a problem.
    const bool card_anywhere =
        std::any_of(diagnosis.readers.begin(), diagnosis.readers.end(),
                    [](const ReaderFinding& reader) { return reader.slot != SlotFinding::Empty; });
    for (std::size_t i = 0; i < diagnosis.readers.size(); ++i) {
        // Readers are numbered from 1 in list order; the summary in report_text names a reader by
        // the same number.
        write_reader(out, i + 1, diagnosis.readers[i], card_anywhere);
    }
}

}  // namespace

std::string report_text(const Diagnosis& diagnosis) {
    Writer out;
    out.heading("Tavrin diagnostics report");
    out.line("", "No personal data is read for this report: it can be shared as it is.");

    out.heading("Program");
    out.line("", without_controls(diagnosis.program.name) + " " +
                     without_controls(diagnosis.program.version));
    out.line("", "Build: " + without_controls(diagnosis.program.build));

    out.heading("Operating system");
    out.line("", without_controls(diagnosis.os));

    out.heading("PC/SC library");
    out.line(
        "", "Path: " + (diagnosis.library.path.empty() ? std::string("not told by the system")
                                                       : without_controls(diagnosis.library.path)));
    out.line("",
             "Version: " + (diagnosis.library.version ? without_controls(*diagnosis.library.version)
                                                      : std::string("not told by the system")));

    out.heading("PC/SC service");
    switch (diagnosis.service) {
        case ServiceFinding::Answers:
            out.line("", "Answers.");
            break;
        case ServiceFinding::NotRunning:
            out.line("", "Does not answer: " + without_controls(diagnosis.service_detail));
            out.problem("", Problem::ServiceNotRunning);
            break;
        case ServiceFinding::Failing:
            out.line("", "Answers with an error: " + without_controls(diagnosis.service_detail));
            out.problem("", Problem::ServiceFailing);
            break;
        case ServiceFinding::Hangs:
            out.line("", "Hangs: " + without_controls(diagnosis.service_detail));
            out.problem("", Problem::ServiceHangs);
            break;
    }

    write_readers(out, diagnosis);

    out.heading("Summary");
    // Finds the first reader whose card answered; further ones are not named in the summary.
    const auto answered = std::find_if(
        diagnosis.readers.begin(), diagnosis.readers.end(),
        [](const ReaderFinding& reader) { return reader.jpn == JpnFinding::Answered; });
    if (answered != diagnosis.readers.end()) {
        // The distance from the start is a zero-based index, so the second reader gives 1 + 1 and
        // is named as reader 2, as in its block above.
        out.line("", "A MyKad answered in reader " +
                         std::to_string(answered - diagnosis.readers.begin() + 1) + ".");
    } else {
        out.line("", "No MyKad answered.");
    }
    // Independent of the line before: with a MyKad answering in reader 1 and a mute card in reader
    // 2, the summary names reader 1 and also reports 1 problem.
    if (out.problems() > 0) {
        out.line("", std::to_string(out.problems()) +
                         " problem(s) found; each is followed by what to do.");
    } else {
        out.line("", "No problems found.");
    }
    return out.text();
}

bool mykad_answered(const Diagnosis& diagnosis) {
    return std::any_of(
        diagnosis.readers.begin(), diagnosis.readers.end(),
        [](const ReaderFinding& reader) { return reader.jpn == JpnFinding::Answered; });
}

// Problems do not affect the status: one answering MyKad gives 0 even if other readers have
// problems, and a report without readers gives 1.
int report_exit_status(const Diagnosis& diagnosis) {
    return mykad_answered(diagnosis) ? 0 : 1;
}

}  // namespace mykad
