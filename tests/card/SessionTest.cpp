// The card session: one transaction per read, the bound on a card another program holds, the
// causes of failures on the way to the card, through a real pcscd and the virtual card.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "card/MyKadError.h"
#include "card/Protocol.h"
#include "card/Read.h"
#include "card/Session.h"
#include "sim/TestStack.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/CardRelease.h"
#include "tests/support/Subprocess.h"

namespace mykad {
namespace {

using namespace std::chrono_literals;
using card_test::hex;
using testing_support::card_released;

const std::string MYKAD = TAVRIN_BUILD_DIR "/mykad";
const std::string HOLD_PROBE = TAVRIN_BUILD_DIR "/card-hold-probe";

/// The MyKadError that `action` raises, or none.
std::optional<MyKadError> error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const MyKadError& error) {
        return error;
    }
    return std::nullopt;
}

/// Whether the card in `reader` comes free within 5 s and then stays free for 500 ms. A session
/// left behind may still be waiting for the card: pcsc-lite looks for a released card every
/// 100 ms, so one still waiting takes it within that half second and shows as held.
bool card_stays_released(const char* reader) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    auto free_since = std::chrono::steady_clock::now();
    bool was_free = false;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto now = std::chrono::steady_clock::now();
        if (!card_released(reader)) {
            was_free = false;
        } else if (!was_free) {
            was_free = true;
            free_since = now;
        } else if (now - free_since >= 500ms) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

class SessionTest : public sim::StackTest {
  protected:
    sim::VirtualCard& card() { return stack().card(0); }

    std::vector<std::string> log() {
        std::vector<std::string> lines;
        for (const auto& apdu : card().log()) {
            lines.push_back(hex(apdu));
        }
        return lines;
    }

    /// The APDUs of one whole read, and its record, taken from a read made alone.
    std::pair<std::vector<std::string>, MyKadData> read_alone() {
        card().clear_log();
        MyKadData data = read_mykad_from_reader();
        std::vector<std::string> apdus = log();
        card().clear_log();
        return {apdus, data};
    }

    /// `apdus` twice, one read after the other.
    static std::vector<std::string> twice(const std::vector<std::string>& apdus) {
        std::vector<std::string> both = apdus;
        both.insert(both.end(), apdus.begin(), apdus.end());
        return both;
    }
};

TEST_F(SessionTest, TwoReadsStartedTogetherInOneProgramRunOneAfterTheOther) {
    const auto [apdus, record] = read_alone();
    auto first = std::async(std::launch::async, [] { return read_mykad_from_reader(); });
    auto second = std::async(std::launch::async, [] { return read_mykad_from_reader(); });
    EXPECT_EQ(first.get(), record);
    EXPECT_EQ(second.get(), record);
    // Whichever went first, its APDUs were not interleaved with the other's.
    EXPECT_EQ(log(), twice(apdus));
    EXPECT_TRUE(card_released(sim::READER_0));
}

TEST_F(SessionTest, MykadAndAReadInThisProgramStartedTogetherBothSucceed) {
    const auto [apdus, record] = read_alone();
    testing_support::RunOptions options;
    options.working_directory = testing::TempDir();
    auto program = std::async(std::launch::async, [&] {
        return testing_support::run_program({MYKAD, "--photo", "/dev/null"}, options);
    });
    EXPECT_EQ(read_mykad_from_reader(), record);
    const testing_support::ProgramResult result = program.get();
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(nlohmann::ordered_json::parse(result.out, nullptr, false), record.as_dict());
    EXPECT_EQ(log(), twice(apdus));
}

TEST_F(SessionTest, CardHeldByAnotherProgramPastTheBoundIsBusy) {
    const std::filesystem::path marker = testing::TempDir() + "/held";
    std::filesystem::remove(marker);
    auto holder = std::async(std::launch::async, [&] {
        return testing_support::run_program({HOLD_PROBE, sim::READER_0, marker.string(), "1500"});
    });
    while (!std::filesystem::exists(marker) && holder.wait_for(10ms) != std::future_status::ready) {
    }
    ASSERT_TRUE(std::filesystem::exists(marker)) << holder.get().err;

    bool body_ran = false;
    const auto error = error_of([&] {
        with_card_session(
            pcsc::Reader{sim::READER_0}, [&](pcsc::SharedConnection&) { body_ran = true; }, 300ms);
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->cause(), Cause::CardBusy);
    EXPECT_EQ(std::string(error->what()),
              "Another program is using the card in \"" + std::string(sim::READER_0) +
                  "\". Close that program or wait until it has finished, then try again.");
    EXPECT_FALSE(body_ran);
    EXPECT_TRUE(card().log().empty());

    EXPECT_EQ(holder.get().exit_status, 0);
    // Once the other program lets go, the session that gave up takes the card and lets it go
    // again by itself: then a read works and nothing is left holding the card.
    const auto [apdus, record] = read_alone();
    EXPECT_EQ(apdus.size(), 67u);
    EXPECT_TRUE(card_stays_released(sim::READER_0));
}

TEST_F(SessionTest, BodyFailureStillEndsAndDisconnects) {
    const auto error = error_of([] {
        with_card_session(std::nullopt, [](pcsc::SharedConnection& connection) {
            select_jpn(connection);
            throw MyKadError("stop here");
        });
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(std::string(error->what()), "stop here");
    EXPECT_TRUE(card_released(sim::READER_0));
    EXPECT_EQ(read_mykad_from_reader().nric.empty(), false) << "the card stayed locked";
}

struct CauseCase {
    const char* what;
    std::function<void(sim::TestStack&)> arrange;
    std::optional<std::string> reader_name;
    std::string message;
    Cause cause;
};

class Causes : public SessionTest, public testing::WithParamInterface<CauseCase> {};

TEST_P(Causes, OnTheWayToTheCard) {
    GetParam().arrange(stack());
    const auto error =
        error_of([] { with_card_session(GetParam().reader_name, [](pcsc::SharedConnection&) {}); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(std::string(error->what()), GetParam().message);
    EXPECT_EQ(error->cause(), GetParam().cause);
}

INSTANTIATE_TEST_SUITE_P(
    Session, Causes,
    testing::Values(
        CauseCase{"NoReaders", [](sim::TestStack& s) { s.start_pcscd(sim::Readers::None); },
                  std::nullopt, "No smart card readers found. Plug in the ZR60X and try again.",
                  Cause::NoReaders},
        CauseCase{"ServiceStopped", [](sim::TestStack& s) { s.stop_pcscd(); }, std::nullopt,
                  "No smart card readers found. Plug in the ZR60X and try again.",
                  Cause::ServiceUnavailable},
        CauseCase{"ReaderNotFound", [](sim::TestStack&) {}, "nope",
                  "Reader \"nope\" not found. Available: " + std::string(sim::READER_0) + ", " +
                      sim::READER_1,
                  Cause::ReaderNotFound},
        CauseCase{"NoCard", [](sim::TestStack&) {}, sim::READER_1,
                  "No card in reader. Please insert a smart card.", Cause::NoCard}),
    [](const auto& info) { return info.param.what; });

}  // namespace
}  // namespace mykad
