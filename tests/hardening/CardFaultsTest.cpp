// The card module and the mykad program under faults, through a real pcscd with the virtual
// card: the card pulled after every APDU of a full read, pcscd stopped in the middle of a read
// and started again, cards that answer garbage, and a soak of consecutive reads. Every run must
// end in a record or in its MyKadError, and leave no card handle and no descriptor behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "card/MyKadError.h"
#include "card/Read.h"
#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tests/card/CardTestSupport.h"
#include "tests/hardening/ProcessProbes.h"
#include "tests/hardening/StackFaults.h"
#include "tests/support/CardRelease.h"
#include "tests/support/Eventually.h"
#include "tests/support/Subprocess.h"

namespace mykad {

// Failures show the record as its fields, with the photo's length, rather than as raw memory.
void PrintTo(const MyKadData& data, std::ostream* out) {
    *out << data.as_dict(IncludePhoto::Yes).dump(1);
}

namespace {

using hardening::open_descriptors;
using testing_support::card_released;

/// What one read came to: the record, or the text of its MyKadError.
using Outcome = std::variant<MyKadData, std::string>;

/// Far beyond any read here: a read still going then has hung.
constexpr auto READ_LIMIT = std::chrono::seconds(20);

/// What `read` came to; a read that hangs comes to the text "the read did not end".
Outcome outcome_of(const std::function<MyKadData()>& read) {
    const auto outcome = hardening::run_bounded<Outcome>(
        [read]() -> Outcome {
            try {
                return read();
            } catch (const MyKadError& error) {
                return std::string(error.what());
            }
        },
        READ_LIMIT);
    return outcome ? *outcome : Outcome{std::string("the read did not end")};
}

/// The reader of slot 0 or 1.
const char* reader_of(int slot) {
    return slot == 0 ? sim::READER_0 : sim::READER_1;
}

/// What a read of the card in the reader of `slot` came to.
Outcome read_slot(int slot) {
    return outcome_of([slot] { return read_mykad_from_reader(std::nullopt, reader_of(slot)); });
}

std::string transmission_error(LONG code) {
    return std::string("Transmission error: ") + pcsc_stringify_error(code);
}

// ---- Where a full read stands after N APDUs -------------------------------------------------

/// The most bytes one Read Info asks for.
constexpr std::size_t CHUNK = 240;

/// APDUs of one three-command pass (Set Length, Select Info, Read Info) per chunk of a file.
constexpr int apdus_for(std::size_t length) {
    return static_cast<int>(3 * ((length + CHUNK - 1) / CHUNK));
}

// The last APDU of each file in a full read: the SELECT, then files 1 2 4 5 6 in that order.
constexpr int PERSONAL_END = 1 + apdus_for(sim::PERSONAL_LENGTH);
constexpr int PHOTO_END = PERSONAL_END + apdus_for(sim::PHOTO_LENGTH);
constexpr int ADDRESS_END = PHOTO_END + apdus_for(sim::ADDRESS_LENGTH);
constexpr int SOCSO_END = ADDRESS_END + apdus_for(sim::SOCSO_LENGTH);
constexpr int FULL_READ = SOCSO_END + apdus_for(sim::LOCALITY_LENGTH);
static_assert(FULL_READ == 67);

/// The optional files a pull cut short, whose fields come out empty.
enum class Lost { Nothing, Locality, SocsoAndLocality };

/// The clean record with the fields of the lost files empty.
MyKadData without(MyKadData data, Lost lost) {
    if (lost == Lost::SocsoAndLocality) {
        data.socso.clear();
    }
    if (lost != Lost::Nothing) {
        data.locality.clear();
    }
    return data;
}

/// The record a read gives when the card leaves after answering `answered` APDUs, taken from
/// the clean record; none when the read must fail instead.
std::optional<MyKadData> record_after_pull(const MyKadData& clean, int answered) {
    if (answered < ADDRESS_END) {
        return std::nullopt;
    }
    if (answered < SOCSO_END) {
        return without(clean, Lost::SocsoAndLocality);
    }
    return without(clean, answered < FULL_READ ? Lost::Locality : Lost::Nothing);
}

/// The ways a transmission to a card that has left fails: the driver's failure, pcscd's own
/// when its poll noticed the card gone before the command came, or an empty answer when the
/// driver took the end of the connection for one.
testing::Matcher<const std::string&> card_gone_error(const std::string& before = "",
                                                     const std::string& after = "") {
    return testing::AnyOf(
        before + transmission_error(SCARD_E_NOT_TRANSACTED) + after,
        before + transmission_error(SCARD_W_REMOVED_CARD) + after,
        before + "Transmission error: The card's answer of 0 byte(s) has no status words." + after);
}

/// The fixture of every test here: the demo card in reader 0, and the record a clean read of it
/// gives, checked against the card holder so the comparisons below compare with something true.
class CardFaults : public sim::StackTest {
  protected:
    void SetUpWithStack() override {
        const Outcome clean = read_slot(0);
        ASSERT_TRUE(std::holds_alternative<MyKadData>(clean)) << std::get<std::string>(clean);
        clean_ = std::get<MyKadData>(clean);
        const sim::Profile holder = sim::demo_profile();
        ASSERT_EQ(clean_.nric, holder.field("nric"));
        ASSERT_EQ(clean_.socso, holder.field("socso"));
        ASSERT_EQ(clean_.locality, holder.field("locality"));
        ASSERT_FALSE(clean_.socso.empty() || clean_.locality.empty() || clean_.photo_jpeg.empty());
        card().clear_log();
        descriptors_ = open_descriptors();
    }

    sim::VirtualCard& card(int slot = 0) { return stack().card(slot); }

    /// Puts a card a fault took out straight back, without faults. It answers again once
    /// pcscd's driver has taken it up: see wait_until_card_answers.
    void put_back(int slot) {
        ASSERT_TRUE(testing_support::eventually([&] { return !card(slot).inserted(); },
                                                std::chrono::seconds(5),
                                                std::chrono::milliseconds(1)))
            << "the fault did not take the card out";
        card(slot).set_faults({});
        card(slot).connect();
    }

    /// Waits until the card put back in `slot` answers, and forgets what it was sent meanwhile.
    void wait_until_back(int slot) {
        ASSERT_TRUE(hardening::wait_until_card_answers(reader_of(slot)));
        card(slot).clear_log();
    }

    /// Nothing of a read is left: another client can have the card to itself, and the process
    /// holds the descriptors it held before.
    void expect_nothing_left_open(int slot = 0) {
        EXPECT_TRUE(card_released(reader_of(slot))) << "the card is still held";
        EXPECT_EQ(open_descriptors(), descriptors_) << "descriptors leaked";
    }

    MyKadData clean_;
    int descriptors_ = 0;
};

// ---- The card pulled after every APDU of a full read ---------------------------------------

// A pulled card answers again only after pcscd's next poll of its reader, some 400 ms: the
// positions go two at a time, one in each reader, so the two waits overlap.
TEST_F(CardFaults, PulledAfterEveryApduEndsInItsRecordOrErrorAndLeavesNothingOpen) {
    card(1).insert(sim::demo_profile());
    descriptors_ = open_descriptors();
    constexpr int SLOTS = 2;
    for (int first = 1; first <= FULL_READ; first += SLOTS) {
        const int slots = std::min(SLOTS, FULL_READ - first + 1);
        for (int slot = 0; slot < slots; ++slot) {
            const int answered = first + slot;
            SCOPED_TRACE("card pulled after APDU " + std::to_string(answered));
            sim::Faults faults;
            faults.pull_after = answered;
            card(slot).set_faults(faults);
            const Outcome outcome = read_slot(slot);
            if (const auto expected = record_after_pull(clean_, answered)) {
                EXPECT_EQ(outcome, Outcome{*expected});
            } else {
                EXPECT_THAT(outcome, testing::VariantWith<std::string>(card_gone_error()));
            }
            // The card saw every command before the pull: the read went as far as it could.
            EXPECT_EQ(card(slot).log().size(), static_cast<std::size_t>(answered));
            put_back(slot);
        }
        for (int slot = 0; slot < slots; ++slot) {
            SCOPED_TRACE("card pulled after APDU " + std::to_string(first + slot));
            wait_until_back(slot);
            expect_nothing_left_open(slot);
        }
    }
}

// ---- Cards that answer garbage to every command --------------------------------------------

struct GarbageCase {
    const char* what;
    sim::Garbage garbage;
    std::string message;
};

void PrintTo(const GarbageCase& c, std::ostream* out) {
    *out << c.what;
}

class GarbageCard : public CardFaults, public testing::WithParamInterface<GarbageCase> {};

TEST_P(GarbageCard, FailsWithItsErrorAndLeavesNothingOpen) {
    sim::Faults faults;
    faults.garbage = GetParam().garbage;
    card().set_faults(faults);
    const Outcome outcome = read_slot(0);
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome))
        << "garbage came back as a record: "
        << testing::PrintToString(std::get<MyKadData>(outcome));
    EXPECT_EQ(std::get<std::string>(outcome), GetParam().message);
    card().set_faults({});
    expect_nothing_left_open();
}

INSTANTIATE_TEST_SUITE_P(
    Read, GarbageCard,
    testing::Values(
        GarbageCase{"OneByte", sim::Garbage::OneByte,
                    "Transmission error: The card's answer of 1 byte(s) has no status words."},
        // 90 00 to Set Length and Select Info is accepted; an empty Read Info is not.
        GarbageCase{"StatusWordsOnly", sim::Garbage::StatusOnly,
                    "Read Info returned no data at offset 0x0003 (SW=90 00)"},
        // 300 bytes to the SELECT: more than any answer to a short command can hold.
        GarbageCase{"Overlong", sim::Garbage::Overlong,
                    "Transmission error: The card's answer of 300 data bytes is longer than a "
                    "short APDU allows (256)."}),
    [](const auto& info) { return info.param.what; });

// ---- pcscd stopped in the middle of a read, and started again ------------------------------

TEST_F(CardFaults, PcscdStoppedMidReadFailsThenTheNextReadWorksInTheSameProcess) {
    card().set_faults(hardening::drawn_out_read());
    Outcome outcome;
    {
        hardening::PcscdStopper stopper(stack(), 0, hardening::STOP_AFTER_APDUS);
        outcome = read_slot(0);
        ASSERT_TRUE(stopper.join()) << "the read never reached the stop";
    }
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome)) << "a record came back";
    EXPECT_THAT(std::get<std::string>(outcome), testing::StartsWith("Transmission error: "));

    // While pcscd is away a read finds no readers.
    EXPECT_EQ(read_slot(0),
              Outcome{"No smart card readers found. Plug in the ZR60X and try again."});

    stack().start_pcscd();
    card().set_faults({});
    EXPECT_EQ(read_slot(0), Outcome{clean_});
    expect_nothing_left_open();
}

// ---- The mykad program ---------------------------------------------------------------------

const std::string MYKAD = TAVRIN_BUILD_DIR "/mykad";

/// Runs mykad on the first reader, throwing its photo away.
testing_support::ProgramResult run_mykad() {
    testing_support::RunOptions options;
    options.working_directory = testing::TempDir();
    return testing_support::run_program({MYKAD, "--photo", "/dev/null"}, options);
}

/// The fields mykad printed, which must be exactly one JSON object and nothing else.
nlohmann::ordered_json printed_record(const testing_support::ProgramResult& result) {
    return nlohmann::ordered_json::parse(result.out, nullptr, /*allow_exceptions=*/false);
}

TEST_F(CardFaults, PcscdStoppedUnderMykadEndsItWithAnErrorAndTheNextMykadReads) {
    card().set_faults(hardening::drawn_out_read());
    testing_support::ProgramResult during;
    {
        hardening::PcscdStopper stopper(stack(), 0, hardening::STOP_AFTER_APDUS);
        during = run_mykad();
        ASSERT_TRUE(stopper.join()) << "mykad never reached the stop";
    }
    EXPECT_EQ(during.exit_status, 1);
    // One error line; beside it only the layer's own diagnostic of the failed disconnect and the
    // hint for a lost service, both on standard error too.
    std::vector<std::string> errors;
    std::istringstream lines(during.err);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("Error disconnecting from reader: ") &&
            line != "Lost contact with the smart-card service") {
            errors.push_back(line);
        }
    }
    EXPECT_THAT(errors, testing::ElementsAre(testing::StartsWith("Error: Transmission error: ")))
        << during.err;
    EXPECT_EQ(during.out, "");

    stack().start_pcscd();
    card().set_faults({});
    const testing_support::ProgramResult after = run_mykad();
    EXPECT_EQ(after.exit_status, 0) << after.err;
    EXPECT_EQ(printed_record(after), clean_.as_dict());
}

struct MykadPullCase {
    const char* what;
    int answered;
};

void PrintTo(const MykadPullCase& c, std::ostream* out) {
    *out << c.what << " (after APDU " << c.answered << ")";
}

class MykadPulledCard : public CardFaults, public testing::WithParamInterface<MykadPullCase> {};

TEST_P(MykadPulledCard, PrintsWhatWasReadOrOneError) {
    sim::Faults faults;
    faults.pull_after = GetParam().answered;
    card().set_faults(faults);
    const testing_support::ProgramResult result = run_mykad();
    if (const auto expected = record_after_pull(clean_, GetParam().answered)) {
        EXPECT_EQ(result.exit_status, 0) << result.err;
        // Nothing but the record on standard output, so a script can parse it.
        EXPECT_EQ(printed_record(result), expected->as_dict()) << result.out;
    } else {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_THAT(result.err, card_gone_error("Error: ", "\n"));
        EXPECT_EQ(result.out.find('{'), std::string::npos) << result.out;
    }
    put_back(0);
    wait_until_back(0);
    expect_nothing_left_open();
}

INSTANTIATE_TEST_SUITE_P(Mykad, MykadPulledCard,
                         testing::Values(MykadPullCase{"InThePhoto", PERSONAL_END + 10},
                                         MykadPullCase{"AfterTheAddress", ADDRESS_END},
                                         MykadPullCase{"AfterTheSocso", SOCSO_END}),
                         [](const auto& info) { return info.param.what; });

// ---- A soak of consecutive reads -----------------------------------------------------------

constexpr int WARM_UP_READS = 5;
constexpr int SOAK_READS = 40;
// Allocator and library caches settle during the warm-up; growth beyond this is a leak.
constexpr long RSS_GROWTH_LIMIT_KIB = 2048;

TEST_F(CardFaults, ConsecutiveReadsKeepMemoryAndDescriptorsFlat) {
    for (int i = 0; i < WARM_UP_READS; ++i) {
        ASSERT_EQ(read_slot(0), Outcome{clean_});
    }
    const int descriptors = open_descriptors();
    const long rss = hardening::resident_kib();
    ASSERT_GT(rss, 0);
    for (int i = 0; i < SOAK_READS; ++i) {
        ASSERT_EQ(read_slot(0), Outcome{clean_}) << "read " << i;
    }
    EXPECT_EQ(open_descriptors(), descriptors);
    if (hardening::RESIDENT_SIZE_TELLS) {
        EXPECT_LT(hardening::resident_kib() - rss, RSS_GROWTH_LIMIT_KIB);
    }
    EXPECT_TRUE(card_released(sim::READER_0));
}

}  // namespace
}  // namespace mykad
