// The diagnostics report gathered through the real stack: no service, no reader, an empty
// reader, a MyKad, a card that refuses the SELECT, a card another process holds in a
// transaction; and nothing of the holder in the report, since only the SELECT reaches the card.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "card/Diagnose.h"
#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tests/support/CardRelease.h"
#include "tests/support/Subprocess.h"

namespace mykad {
namespace {

using namespace std::chrono_literals;

const std::string MYKAD = TAVRIN_BUILD_DIR "/mykad";
const std::string HOLD_PROBE = TAVRIN_BUILD_DIR "/card-hold-probe";

/// The virtual card's answer-to-reset.
const std::vector<std::uint8_t> SIM_ATR = {0x3B, 0x68, 0x00, 0x00, 0x4D, 0x59,
                                           0x4B, 0x41, 0x44, 0x53, 0x49, 0x4D};
/// The SELECT of the JPN application, the one command a report sends.
const std::vector<std::uint8_t> JPN_SELECT_APDU = {0x00, 0xA4, 0x04, 0x00, 0x0A, 0xA0, 0x00, 0x00,
                                                   0x00, 0x74, 0x4A, 0x50, 0x4E, 0x00, 0x10};

/// What a report should find in one reader.
struct Expected {
    SlotFinding slot;
    JpnFinding jpn;
    // Lets EXPECT_EQ compare whole lists of readers at once, including their number and order.
    bool operator==(const Expected&) const = default;
};

// GoogleTest finds this by argument type and uses it in failure messages. Without it the struct
// would be shown as raw bytes.
void PrintTo(const Expected& e, std::ostream* out) {
    *out << "{slot " << static_cast<int>(e.slot) << ", jpn " << static_cast<int>(e.jpn) << "}";
}

// Keeps the order of the readers but drops their names and answers-to-reset, so a case states just
// what was found in each slot.
std::vector<Expected> found(const Diagnosis& diagnosis) {
    std::vector<Expected> readers;
    for (const ReaderFinding& reader : diagnosis.readers) {
        readers.push_back({reader.slot, reader.jpn});
    }
    return readers;
}

struct StackCase {
    const char* what;
    // Runs at the start of the test, before the diagnosis, to bring the stack into the situation
    // the case describes.
    std::function<void(sim::TestStack&)> setup;
    ServiceFinding service;
    std::vector<Expected> readers;
    int exit_status;
};

void PrintTo(const StackCase& c, std::ostream* out) {
    *out << c.what;
}

// With no card in the slot there is nothing to send the SELECT to, so the application counts as
// not tried rather than refused.
const Expected EMPTY{SlotFinding::Empty, JpnFinding::NotTried};

// StackTest is already a GoogleTest fixture, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second testing::Test base.
class DiagnoseStack : public sim::StackTest, public testing::WithParamInterface<StackCase> {};

TEST_P(DiagnoseStack, FindsWhatTheStackHolds) {
    GetParam().setup(stack());
    const Diagnosis diagnosis = diagnose("mykad", 500ms, 1s);
    EXPECT_EQ(diagnosis.service, GetParam().service) << report_text(diagnosis);
    EXPECT_EQ(found(diagnosis), GetParam().readers) << report_text(diagnosis);
    EXPECT_EQ(report_exit_status(diagnosis), GetParam().exit_status);
    // The session that sent the SELECT let go of the card.
    const auto& readers = GetParam().readers;
    // The empty check has to come first, as the cases without a service or a reader have no
    // element 0. The refused SELECT passes through here too, so the card must be let go on that
    // path as well.
    if (!readers.empty() && readers[0].slot == SlotFinding::CardPresent) {
        EXPECT_TRUE(testing_support::card_released(sim::READER_0));
    }
}

// Exit status 0 goes with a MyKad that answered, and the empty second reader beside it does not
// spoil that. A stopped service and a frozen one both leave the reader list empty and differ in
// the service finding alone.
INSTANTIATE_TEST_SUITE_P(
    Situations, DiagnoseStack,
    testing::Values(StackCase{"MyKad",
                              [](sim::TestStack&) {},
                              ServiceFinding::Answers,
                              {{SlotFinding::CardPresent, JpnFinding::Answered}, EMPTY},
                              0},
                    StackCase{"NoService",
                              [](sim::TestStack& stack) { stack.stop_pcscd(); },
                              ServiceFinding::NotRunning,
                              {},
                              1},
                    StackCase{"HungService",
                              [](sim::TestStack& stack) { stack.freeze_pcscd(); },
                              ServiceFinding::Hangs,
                              {},
                              1},
                    StackCase{"NoReader",
                              [](sim::TestStack& stack) { stack.start_pcscd(sim::Readers::None); },
                              ServiceFinding::Answers,
                              {},
                              1},
                    StackCase{"EmptyReader",
                              [](sim::TestStack& stack) { stack.card(0).pull(); },
                              ServiceFinding::Answers,
                              {EMPTY, EMPTY},
                              1},
                    StackCase{"SelectRefused",
                              [](sim::TestStack& stack) {
                                  sim::Faults faults;
                                  // The card does reply, but with status 6A 82 instead of success,
                                  // which is what sets Refused apart from a card that is busy or
                                  // was not tried.
                                  faults.select_refused = sim::Sw{0x6A, 0x82};
                                  stack.card(0).set_faults(faults);
                              },
                              ServiceFinding::Answers,
                              {{SlotFinding::CardPresent, JpnFinding::Refused}, EMPTY},
                              1}),
    [](const auto& info) { return std::string(info.param.what); });

using DiagnoseTest = sim::StackTest;

TEST_F(DiagnoseTest, TakesTheAtrAndSendsTheSelectAlone) {
    // Drops what was logged before, so that the comparison below sees the commands of this one
    // diagnosis.
    stack().card(0).clear_log();
    const Diagnosis diagnosis = diagnose("mykad", 500ms);
    // Must stop the test on failure, since the next lines index into the list.
    ASSERT_EQ(diagnosis.readers.size(), 2u);
    EXPECT_EQ(diagnosis.readers[0].name, sim::READER_0);
    EXPECT_EQ(diagnosis.readers[0].atr, SIM_ATR);
    // The log has to equal a list of one command, so a further SELECT or a read of a file would
    // fail here.
    EXPECT_EQ(stack().card(0).log(), std::vector<sim::Bytes>{JPN_SELECT_APDU});
}

TEST_F(DiagnoseTest, CardHeldInATransactionByAnotherProcessIsBusy) {
    const std::filesystem::path marker = testing::TempDir() + "/diagnose-held";
    // A marker left by an earlier run would end the wait below before the card is held.
    std::filesystem::remove(marker);
    // run_program gives its result once the program has ended, so it runs on a thread of its own
    // while the test goes on. The future is declared after the marker path that the lambda refers
    // to, and its destructor waits for the thread, so the path outlives its use even when an
    // assertion returns early.
    auto holder = std::async(std::launch::async, [&] {
        return testing_support::run_program({HOLD_PROBE, sim::READER_0, marker.string(), "2000"});
    });
    // Looks again every 10 ms until the marker shows up. The second condition ends the loop when
    // the probe has quit without writing it, which would otherwise mean waiting forever.
    while (!std::filesystem::exists(marker) && holder.wait_for(10ms) != std::future_status::ready) {
    }
    // The streamed part is evaluated on failure alone. That matters because a future gives up its
    // result once, and the last line of the test still needs it.
    ASSERT_TRUE(std::filesystem::exists(marker)) << holder.get().err;
    stack().card(0).clear_log();

    const Diagnosis diagnosis = diagnose("mykad", 300ms);
    ASSERT_EQ(diagnosis.readers.size(), 2u);
    EXPECT_EQ(found(diagnosis)[0], (Expected{SlotFinding::CardPresent, JpnFinding::CardBusy}))
        << report_text(diagnosis);
    // The diagnosis gave up while waiting for the card, so not even the SELECT was sent.
    EXPECT_TRUE(stack().card(0).log().empty());
    EXPECT_EQ(report_exit_status(diagnosis), 1);
    EXPECT_EQ(holder.get().exit_status, 0);
}

/// Every field value of the demo card.
std::vector<std::string> demo_values() {
    std::vector<std::string> values;
    for (const auto& [key, value] : sim::demo_profile().fields) {
        values.push_back(value);
    }
    return values;
}

/// Whether `value` stands in `text`: anywhere for a value of four or more characters, as a word
/// of its own for a shorter one (the gender "L" is in every "Linux").
bool contains(const std::string& text, const std::string& value) {
    if (value.size() >= 4) {
        return text.find(value) != std::string::npos;
    }
    // The cast is needed because isalnum is undefined for negative values, which a plain char may
    // hold for bytes from 0x80 up.
    const auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    // Goes on after a hit that is part of a longer word. In "AL L" the first L follows a letter
    // and is passed over, while the second stands between a blank and the end and counts.
    for (std::size_t at = text.find(value); at != std::string::npos;
         at = text.find(value, at + 1)) {
        const bool starts = at == 0 || !word_char(text[at - 1]);
        const bool ends = at + value.size() == text.size() || !word_char(text[at + value.size()]);
        if (starts && ends) {
            return true;
        }
    }
    return false;
}

TEST_F(DiagnoseTest, MykadPrintsTheReportWithNothingOfTheHolder) {
    const testing_support::ProgramResult result =
        testing_support::run_program({MYKAD, "--diagnose"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // These checks come first to show that a card was really found and reported on. A report that
    // had failed early would contain no holder data either and prove nothing.
    EXPECT_TRUE(result.out.starts_with("== Tavrin diagnostics report ==\n")) << result.out;
    EXPECT_NE(result.out.find("\n1: Virtual PCD 00 00\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("JPN application: answered its SELECT (a MyKad)"), std::string::npos)
        << result.out;
    for (const std::string& value : demo_values()) {
        // An empty value would be found at position 0, in front of the "=" that opens the report,
        // and so count as a leak.
        ASSERT_FALSE(value.empty());
        // Both output streams are searched, as an error message could carry a field value just as
        // well as the report.
        EXPECT_FALSE(contains(result.out + result.err, value)) << value << " in:\n" << result.out;
    }
}

TEST_F(DiagnoseTest, MykadWithoutServiceSaysWhatToDoAndExits1) {
    stack().stop_pcscd();
    const testing_support::ProgramResult result =
        testing_support::run_program({MYKAD, "--diagnose"});
    EXPECT_EQ(result.exit_status, 1);
    // The advice is expected on standard output as part of the report, and the exit status tells a
    // script the same.
    EXPECT_NE(result.out.find("Problem: The PC/SC service is not running or not reachable.\n"
                              "To do: On Debian and Ubuntu: sudo systemctl start pcscd\n"),
              std::string::npos)
        << result.out;
}

}  // namespace
}  // namespace mykad
