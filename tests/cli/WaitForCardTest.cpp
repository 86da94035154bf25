// mykad --wait against the virtual cards: the note while there is no reader or no card, the read
// once there is, and signals that end the wait at once with nothing on standard output.

#include <gtest/gtest.h>
#include <signal.h>

#include "cli/WaitForCard.h"
#include "tests/cli/CliProgramFixture.h"

namespace mykad {
namespace {

using WaitProgram = CliProgram;

// Compared whole against standard error, so a note printed twice or joined by another message
// fails the tests.
const std::string NOTE = "Waiting for a MyKad...\n";

bool noted(const std::string& err) {
    return err == NOTE;
}

TEST_F(WaitProgram, CardPresentIsReadAtOnceWithoutANote) {
    // A plain run supplies the expected record. Its status is asserted first, since two failed
    // runs with equally empty output would otherwise match.
    const auto once = run({"--no-photo"});
    ASSERT_EQ(once.exit_status, 0) << once.err;
    const auto waited = run({"--wait", "--no-photo"});
    EXPECT_EQ(waited.exit_status, 0);
    EXPECT_EQ(waited.out, once.out);
    EXPECT_EQ(waited.err, "");
}

TEST_F(WaitProgram, EmptyReaderIsWaitedForThenRead) {
    const auto wait = start({"--wait", "--reader", sim::READER_1, "--no-photo"});
    // Seeing the note proves the program found the reader empty; inserting the card any sooner
    // could let it read at once and skip the path under test.
    ASSERT_TRUE(wait->wait_for_err(noted, REACTION)) << wait->err();
    stack().card(1).insert(holder(4));
    const auto result = wait->finish(REACTION);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, NOTE);
    // The card is still in the reader, so a run without --wait must give the same record. The NRIC
    // check below ties that record to holder 4, whose number ends in 0004.
    EXPECT_EQ(result.out, run({"--reader", sim::READER_1, "--no-photo"}).out);
    EXPECT_NE(result.out.find("\"nric\": \"800101010004\""), std::string::npos) << result.out;
}

/// A service with no reader to read yet, and how it is made so.
struct NoReaderCase {
    const char* what;
    void (*setup)(sim::TestStack&);
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of its raw bytes.
void PrintTo(const NoReaderCase& c, std::ostream* out) {
    *out << c.what;
}

class WaitForService : public WaitProgram, public testing::WithParamInterface<NoReaderCase> {};

TEST_P(WaitForService, IsWaitedForThenTheFirstReaderRead) {
    // The setup has to run before the program starts, so that its first look at the service finds
    // no reader. Both cases then go on alike: note, service started with two readers, first reader
    // read.
    GetParam().setup(stack());
    const auto wait = start({"--wait", "--no-photo"});
    ASSERT_TRUE(wait->wait_for_err(noted, REACTION)) << wait->err();
    stack().start_pcscd(sim::Readers::Two);
    const auto result = wait->finish(REACTION);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, NOTE);
    EXPECT_EQ(result.out, run({"--no-photo"}).out);
}

INSTANTIATE_TEST_SUITE_P(NoReaderYet, WaitForService,
                         testing::Values(NoReaderCase{"NoReaders",
                                                      [](sim::TestStack& stack) {
                                                          stack.start_pcscd(sim::Readers::None);
                                                      }},
                                         NoReaderCase{
                                             "StoppedService",
                                             [](sim::TestStack& stack) { stack.stop_pcscd(); }}),
                         [](const auto& info) { return std::string(info.param.what); });

// The expected status is 128 plus the signal number, as a shell reports a process killed by a
// signal: SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
struct SignalCase {
    const char* what;
    int signal;
    int exit_status;
};

class WaitSignal : public CliProgram, public testing::WithParamInterface<SignalCase> {};

TEST_P(WaitSignal, EndsTheWaitAtOnceWithNothingOnStandardOutput) {
    const auto wait = start({"--wait", "--reader", sim::READER_1});
    // The signal is held back until the note appears, so it lands during the wait and not while
    // the program is still starting up.
    ASSERT_TRUE(wait->wait_for_err(noted, REACTION)) << wait->err();
    wait->signal(GetParam().signal);
    const auto result = wait->finish(REACTION);
    EXPECT_EQ(result.exit_status, GetParam().exit_status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, NOTE);
}

INSTANTIATE_TEST_SUITE_P(Signals, WaitSignal,
                         testing::Values(SignalCase{"Int", SIGINT, 130},
                                         SignalCase{"Term", SIGTERM, 143}),
                         [](const auto& info) { return info.param.what; });

}  // namespace
}  // namespace mykad
