// The diagnostics report as text: one case per situation the report can find, each problem with
// the line saying what to do, and the exit status that tells a MyKad answered.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "card/Diagnosis.h"

namespace mykad {
namespace {

// Read by ISO 7816-3 rules: the low half of 68 announces eight historical bytes and its high half
// announces two interface bytes, the two 00s, neither of which names a protocol. That leaves T=0
// by default and no check byte, so the twelve bytes are complete. The eight historical bytes spell
// "MYKADSIM", which the decoded ATR line in the cases below expects; change one and the other must
// follow.
const std::vector<std::uint8_t> MYKAD_ATR = {0x3B, 0x68, 0x00, 0x00, 0x4D, 0x59,
                                             0x4B, 0x41, 0x44, 0x53, 0x49, 0x4D};

// Leaves the service finding and the reader list at their defaults. The NoReaders case uses this
// value as it stands and expects "Answers." and "None.", so those defaults have to mean a service
// that answers and knows no reader.
Diagnosis base() {
    Diagnosis diagnosis;
    diagnosis.program = {"mykad", "0.1.0", "RelWithDebInfo, GCC 12.2.0, x86_64"};
    diagnosis.os = "Linux 6.1.0 x86_64, Debian GNU/Linux 12 (bookworm)";
    // The absent version is deliberate: it is what makes the report print "Version: not told by
    // the system".
    diagnosis.library = {"/usr/lib/x86_64-linux-gnu/libpcsclite.so.1.0.0", std::nullopt};
    return diagnosis;
}

Diagnosis with_service(ServiceFinding finding, std::string detail) {
    Diagnosis diagnosis = base();
    diagnosis.service = finding;
    diagnosis.service_detail = std::move(detail);
    return diagnosis;
}

// Sets no service finding, so the readers are reported under the default one, a service that
// answers.
Diagnosis with_readers(std::vector<ReaderFinding> readers) {
    Diagnosis diagnosis = base();
    diagnosis.readers = std::move(readers);
    return diagnosis;
}

ReaderFinding empty_reader(std::string name = "Virtual PCD 00 01") {
    return {std::move(name), SlotFinding::Empty, {}, JpnFinding::NotTried, ""};
}

// Fits only a card that is present and gave its ATR. The mute and the exclusively held card need
// another slot finding, so their cases spell out the whole ReaderFinding.
ReaderFinding card_reader(JpnFinding jpn, std::string detail = "") {
    return {"Virtual PCD 00 00", SlotFinding::CardPresent, MYKAD_ATR, jpn, std::move(detail)};
}

struct ReportCase {
    const char* what;
    Diagnosis diagnosis;
    std::vector<std::string> lines;  // each must stand in the report as a whole line
    // 0 in the one case where a reader's card answered the SELECT, 1 in the rest.
    int exit_status;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReportCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ReportCase& c, std::ostream* out) {
    *out << c.what;
}

// Keeps blank lines inside the text as empty entries, so neighbours here are neighbours in the
// report. A newline at the very end adds no entry, which lets the last entry be compared with the
// summary.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class Report : public testing::TestWithParam<ReportCase> {};

TEST_P(Report, SaysWhatWasFoundAndWhatToDo) {
    const std::string text = report_text(GetParam().diagnosis);
    const std::vector<std::string> lines = lines_of(text);
    for (const std::string& expected : GetParam().lines) {
        // Compares whole lines, so the three leading spaces of a reader's details count. Neither
        // the order of the lines nor extra ones are checked here.
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
            << "missing line: " << expected << "\nin:\n"
            << text;
    }
    EXPECT_EQ(report_exit_status(GetParam().diagnosis), GetParam().exit_status);
}

TEST_P(Report, FollowsEveryProblemWithWhatToDoAndCountsThem) {
    const std::string text = report_text(GetParam().diagnosis);
    const std::vector<std::string> lines = lines_of(text);
    int problems = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The position found is also the indentation: 0 for a service problem, 3 for one under a
        // reader.
        const std::size_t at = lines[i].find("Problem: ");
        if (at == std::string::npos) {
            continue;
        }
        ++problems;
        // Has to stop the test, since the checks after it read the next line.
        ASSERT_LT(i + 1, lines.size()) << text;
        // "To do: " is 7 characters long. For "   Problem: No card is in this reader." the
        // position is 3, so the first 10 characters of the next line must be "   To do: ", the
        // advice being indented like its problem. A next line that is too short gives a shorter
        // substr and fails the comparison without throwing.
        EXPECT_EQ(lines[i + 1].substr(0, at + 7), lines[i].substr(0, at) + "To do: ") << text;
        EXPECT_GT(lines[i + 1].size(), at + 7) << text;
    }
    // The count comes from the printed lines, not from the diagnosis, so the summary is held to
    // what the reader of the report sees.
    const std::string summary =
        problems == 0
            ? "No problems found."
            : std::to_string(problems) + " problem(s) found; each is followed by what to do.";
    EXPECT_EQ(lines.back(), summary) << text;
}

TEST_P(Report, HasItsSectionsInOrder) {
    const std::string text = report_text(GetParam().diagnosis);
    std::size_t at = 0;
    for (const char* heading :
         {"== Tavrin diagnostics report ==", "== Program ==", "== Operating system ==",
          "== PC/SC library ==", "== PC/SC service ==", "== Readers ==", "== Summary =="}) {
        // Each search starts at the heading found before, so one that stands too early is not
        // found. The added newline makes the heading end its line.
        const std::size_t found = text.find(std::string(heading) + "\n", at);
        ASSERT_NE(found, std::string::npos) << heading << " missing or out of order in:\n" << text;
        at = found;
    }
}

// Serves both as the detail put in and as part of the expected line, so the report must quote it
// unchanged, its own parentheses included.
const std::string NOT_MYKAD =
    "Not a readable MyKad JPN application (SW=6A 82). Insert a MyKad contact-side down.";

INSTANTIATE_TEST_SUITE_P(
    Situations, Report,
    testing::Values(
        ReportCase{"ServiceNotRunning",
                   with_service(ServiceFinding::NotRunning, "Service not available."),
                   {"Does not answer: Service not available.",
                    "Problem: The PC/SC service is not running or not reachable.",
                    "To do: On Debian and Ubuntu: sudo systemctl start pcscd",
                    "Not listed: the PC/SC service did not answer.", "No MyKad answered."},
                   1},
        ReportCase{"ServiceFailing",
                   with_service(ServiceFinding::Failing, "Internal error."),
                   {"Answers with an error: Internal error.",
                    "Problem: The PC/SC service answered with an error."},
                   1},
        ReportCase{"NoReaders",
                   base(),
                   {"Answers.", "None.", "Problem: The PC/SC service knows no reader."},
                   1},
        ReportCase{
            "EmptyReaderAlone",
            with_readers({empty_reader()}),
            {"1: Virtual PCD 00 01", "   Card: none", "   Problem: No card is in this reader."},
            1},
        ReportCase{"MyKadBesideAnEmptyReader",
                   with_readers({card_reader(JpnFinding::Answered), empty_reader()}),
                   {"1: Virtual PCD 00 00", "   Card: present",
                    "   ATR: 3B 68 00 00 4D 59 4B 41 44 53 49 4D",
                    "   ATR decoded: T=0; historical bytes 4D 59 4B 41 44 53 49 4D (\"MYKADSIM\")",
                    "   JPN application: answered its SELECT (a MyKad)", "2: Virtual PCD 00 01",
                    "A MyKad answered in reader 1."},
                   0},
        ReportCase{"SelectRefused",
                   with_readers({card_reader(JpnFinding::Refused, NOT_MYKAD)}),
                   {"   JPN application: refused its SELECT (" + NOT_MYKAD + ")",
                    "   Problem: The card refused the SELECT of the JPN application: it is not a "
                    "MyKad, or not one this program can read."},
                   1},
        ReportCase{"CardBusy",
                   with_readers({card_reader(JpnFinding::CardBusy, "The card is in use.")}),
                   {"   JPN application: not reached, the card is in use (The card is in use.)",
                    "   Problem: Another program kept this card busy and the report could not "
                    "get to it."},
                   1},
        ReportCase{"ExchangeFailed",
                   with_readers({card_reader(JpnFinding::Failed, "Transmission error: x")}),
                   {"   JPN application: the SELECT failed (Transmission error: x)",
                    "   Problem: The exchange with the card failed."},
                   1},
        ReportCase{"MuteCard",
                   with_readers({{"R", SlotFinding::Mute, {}, JpnFinding::NotTried, ""}}),
                   {"   Card: present, no answer-to-reset (mute)",
                    "   Problem: A card is in this reader but gives no answer-to-reset."},
                   1},
        ReportCase{
            "HeldExclusively",
            with_readers({{"R", SlotFinding::Exclusive, MYKAD_ATR, JpnFinding::NotTried, ""}}),
            {"   Card: present, held exclusively by another program",
             "   Problem: Another program holds this card for itself."},
            1},
        ReportCase{"ControlCharactersInANameAreShownAsQuestionMarks",
                   with_readers({empty_reader("Evil\x1b[2J\xc2\x9b\x7f reader \xc3\xa9")}),
                   {"1: Evil?[2J?? reader \xc3\xa9"},
                   1}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.what); });

// A plain TEST: it runs once on the base diagnosis, since these lines do not depend on the
// situation.
TEST(Report, NamesTheProgramTheSystemAndTheLibrary) {
    const std::vector<std::string> lines = lines_of(report_text(base()));
    for (const char* expected : {"mykad 0.1.0", "Build: RelWithDebInfo, GCC 12.2.0, x86_64",
                                 "Linux 6.1.0 x86_64, Debian GNU/Linux 12 (bookworm)",
                                 "Path: /usr/lib/x86_64-linux-gnu/libpcsclite.so.1.0.0",
                                 "Version: not told by the system"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
}

}  // namespace
}  // namespace mykad
