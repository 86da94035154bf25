// mykad --watch against the virtual cards: a line per card inserted, errors that do not end the
// watch, a card left in read once, photos into the folder, and signals that end it cleanly.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "cli/Watch.h"
#include "sim/Card.h"
#include "tests/card/CardTestSupport.h"
#include "tests/cli/CliProgramFixture.h"
#include "tests/support/Eventually.h"

namespace mykad {
namespace {

namespace fs = std::filesystem;
using testing_support::RunningProgram;

class WatchProgram : public CliProgram {
  protected:
    /// Watches reader 1 saving photos into `folder`, puts in one card, and ends the watch with
    /// SIGINT once its photo is saved.
    testing_support::ProgramResult watch_one_photo_into(const std::string& folder) {
        // The folder may be relative: the tests pass "photos" or "." and look for the result under
        // dir_.
        const auto watch = start({"--watch", "--reader", sim::READER_1, "--save-photos", folder});
        stack().card(1).insert(holder(1));
        // An EXPECT is used because ASSERT cannot return from a function with a result; after a
        // timeout the watch is still signalled and collected. The newline in the searched text
        // means the message has arrived in full.
        EXPECT_TRUE(watch->wait_for_err(
            [](const std::string& err) { return err.find("800101010001.jpg\n") != err.npos; },
            REACTION))
            << watch->err();
        watch->signal(SIGINT);
        return watch->finish(REACTION);
    }
};

/// Whether the card's log holds a Select Info of JPN file `file`.
bool selected_file(const std::vector<sim::Bytes>& log, int file) {
    // Byte 5 is the first data byte after the five header bytes (class, instruction, P1, P2,
    // length), and here it carries the file number. The size test comes first so that shorter
    // commands are not read past their end.
    return std::ranges::any_of(log, [file](const sim::Bytes& apdu) {
        return apdu.size() > 5 && apdu[0] == 0xCC && apdu[1] == 0x00 && apdu[5] == file;
    });
}

TEST_F(WatchProgram, ThreeCardsInTurnGiveThreeLines) {
    // Holder 1 is put in first just to take the expected compact record, then pulled so that the
    // watch starts on an empty reader.
    stack().card(1).insert(holder(1));
    const std::string first = compact_record(sim::READER_1);
    stack().card(1).pull();

    const auto watch = start({"--watch", "--reader", sim::READER_1});
    std::vector<std::string> expected;
    for (int n = 1; n <= 3; ++n) {
        stack().card(1).insert(holder(n));
        // Waiting for line n before pulling card n keeps the card in place until its read is done;
        // the next insertion is then a separate event.
        ASSERT_TRUE(watch->wait_for_out([n](const std::string& out) { return has_lines(out, n); },
                                        REACTION))
            << watch->err();
        stack().card(1).pull();
    }
    watch->signal(SIGINT);
    const auto result = watch->finish(REACTION);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    // The first line is compared in full with the record taken beforehand. The others are told
    // apart by the last digit of the NRIC, so n = 2 looks for 800101010002, which also proves the
    // lines come in insertion order.
    EXPECT_EQ(lines[0], first);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_NE(lines[n - 1].find("\"nric\":\"80010101000" + std::to_string(n) + "\""),
                  std::string::npos)
            << lines[n - 1];
    }
    EXPECT_EQ(result.err, "");
}

TEST_F(WatchProgram, CardsPresentAtStartAreReadOnceAndAgainWhenPutBack) {
    stack().card(1).insert(holder(7));
    // Without --reader the watch covers both readers, so two lines come although one card was
    // inserted here; the other belongs to the demo card already in place. Their order is not
    // checked.
    const auto watch = start({"--watch"});
    ASSERT_TRUE(
        watch->wait_for_out([](const std::string& out) { return has_lines(out, 2); }, REACTION))
        << watch->err();
    // Left in, neither card is read again.
    watch->collect_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(lines_of(watch->out()).size(), 2u) << watch->out();

    stack().card(1).pull();
    stack().card(1).insert(holder(8));
    ASSERT_TRUE(
        watch->wait_for_out([](const std::string& out) { return has_lines(out, 3); }, REACTION))
        << watch->err();
    watch->signal(SIGTERM);
    const auto result = watch->finish(REACTION);
    EXPECT_EQ(result.exit_status, 0);
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    const std::string demo_nric = "\"nric\":\"" + sim::demo_profile().field("nric") + "\"";
    // The demo card stays in throughout, so its NRIC must appear exactly once, even though the
    // other reader's card changed. The new card's line is known to be the third, because the first
    // two were awaited before the change.
    EXPECT_EQ(std::ranges::count_if(
                  lines, [&](const std::string& l) { return l.find(demo_nric) != l.npos; }),
              1);
    EXPECT_NE(lines[2].find("\"nric\":\"800101010008\""), std::string::npos) << lines[2];
}

TEST_F(WatchProgram, RefusedCardIsReportedAndTheWatchGoesOn) {
    const auto watch = start({"--watch", "--reader", sim::READER_1});
    sim::Faults refusing;
    // The card answers a select with status 6A 82, which comes back in the expected message as
    // "SW=6A 82".
    refusing.select_refused = sim::Sw{0x6A, 0x82};
    stack().card(1).insert(holder(1), refusing);
    const std::string error =
        "Error: Virtual PCD 00 01: Not a readable MyKad JPN application (SW=6A 82). Insert a "
        "MyKad contact-side down.\n";
    ASSERT_TRUE(watch->wait_for_err([&](const std::string& err) { return err == error; }, REACTION))
        << watch->err();
    stack().card(1).pull();
    stack().card(1).insert(holder(2));
    ASSERT_TRUE(
        watch->wait_for_out([](const std::string& out) { return has_lines(out, 1); }, REACTION))
        << watch->err();
    watch->signal(SIGINT);
    const auto result = watch->finish(REACTION);
    EXPECT_EQ(result.exit_status, 0);
    // The same text that was awaited must still be all of standard error at the end: the refusal
    // was reported once, and the good card after it added nothing. The exit status stays 0 despite
    // the refused card.
    EXPECT_EQ(result.err, error);
    EXPECT_NE(result.out.find("\"nric\":\"800101010002\""), std::string::npos) << result.out;
}

class WatchSignal : public CliProgram, public testing::WithParamInterface<int> {};

TEST_P(WatchSignal, EndsTheIdleWatchWithStatusZero) {
    const auto watch = start({"--watch", "--reader", sim::READER_1});
    // An idle watch prints nothing that could be waited for, so a fixed pause gives it time to
    // start up and settle before the signal.
    watch->collect_for(std::chrono::milliseconds(300));
    watch->signal(GetParam());
    const auto result = watch->finish(REACTION);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

TEST_P(WatchSignal, EndsAReadInProgressBeforeItsLine) {
    // Ten-byte answers stretch the read over a thousand APDUs; the signal comes mid-read.
    sim::Faults slow;
    slow.short_reads = 10;
    // Saving photos adds the photo file to the read, which makes it long enough to be interrupted.
    const auto watch = start({"--watch", "--reader", sim::READER_1, "--save-photos", "."});
    stack().card(1).insert(holder(1), slow);
    // The card's log shows how far the read has got: 40 commands mean it is well under way but far
    // from its end. It is polled every millisecond so as not to miss that moment.
    ASSERT_TRUE(testing_support::eventually([&] { return stack().card(1).log().size() >= 40; },
                                            std::chrono::seconds(10),
                                            std::chrono::milliseconds(1)));
    watch->signal(GetParam());
    const auto result = watch->finish(REACTION);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(fs::is_empty(dir_));
    // The bound of 500 leaves room for commands sent between the 40th and the arrival of the
    // signal, yet a read that ran to its end would pass a thousand.
    EXPECT_LT(stack().card(1).log().size(), 500u) << "the read ran on after the signal";
}

INSTANTIATE_TEST_SUITE_P(Signals, WatchSignal, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return info.param == SIGINT ? "Int" : "Term"; });

TEST_F(WatchProgram, SavesEachPhotoUnderItsNricOrItsCount) {
    fs::create_directory(dir_ / "photos");
    sim::Profile no_nric = holder(2);
    // Without an NRIC the photo is named by the count. The count covers all the cards seen and not
    // just the nameless ones, so this second card gives card-2.jpg, not card-1.jpg.
    no_nric.fields.erase("nric");
    const auto watch = start({"--watch", "--reader", sim::READER_1, "--save-photos", "photos"});
    stack().card(1).insert(holder(1));
    ASSERT_TRUE(watch->wait_for_err(
        [](const std::string& err) { return err.find("800101010001.jpg\n") != err.npos; },
        REACTION))
        << watch->err();
    stack().card(1).pull();
    stack().card(1).insert(no_nric);
    ASSERT_TRUE(watch->wait_for_err(
        [](const std::string& err) { return err.find("card-2.jpg\n") != err.npos; }, REACTION))
        << watch->err();
    watch->signal(SIGINT);
    const auto result = watch->finish(REACTION);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "Photo saved: photos/800101010001.jpg\nPhoto saved: photos/card-2.jpg\n");
    for (const char* name : {"800101010001.jpg", "card-2.jpg"}) {
        std::ifstream in(dir_ / "photos" / name, std::ios::binary);
        EXPECT_EQ(sim::Bytes(std::istreambuf_iterator<char>(in), {}), card_test::test_jpeg())
            << name;
    }
    // Exactly two entries: no temporary or partial file may remain beside the finished photos.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "photos"), fs::directory_iterator()), 2);
}

// The clerk at the counter works from the text: it comes in before the photo's many chunks.
TEST_F(WatchProgram, ReadsTheTextFilesBeforeThePhoto) {
    EXPECT_EQ(watch_one_photo_into(".").exit_status, 0);
    // The vectors are compared in order, so a photo selected ahead of any text file fails just as
    // a missing file does.
    EXPECT_EQ(card_test::files_selected(stack().card(1).log()),
              (std::vector<int>{sim::PERSONAL_FILE, sim::ADDRESS_FILE, sim::SOCSO_FILE,
                                sim::LOCALITY_FILE, sim::PHOTO_FILE}));
}

// Another user who can write to the folder plants the name of the next card's photo as a link to
// one of the clerk's files: the watch replaces the link, never the file.
TEST_F(WatchProgram, PhotoReplacesALinkPlantedInTheFolderNotItsTarget) {
    fs::create_directory(dir_ / "photos");
    fs::create_directory(dir_ / "clerk");
    std::ofstream(dir_ / "clerk" / "thesis.doc") << "precious";
    fs::create_symlink(dir_ / "clerk" / "thesis.doc", dir_ / "photos" / "800101010001.jpg");

    const auto result = watch_one_photo_into("photos");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "Photo saved: photos/800101010001.jpg\n");

    std::ifstream victim(dir_ / "clerk" / "thesis.doc", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "precious");
    const fs::path photo = dir_ / "photos" / "800101010001.jpg";
    // Reading the path back would also succeed through a link, so the entry itself is checked to
    // be no link. Together with the untouched "precious" text, this shows that the name was
    // replaced and not written through.
    EXPECT_FALSE(fs::is_symlink(photo));
    std::ifstream in(photo, std::ios::binary);
    EXPECT_EQ(sim::Bytes(std::istreambuf_iterator<char>(in), {}), card_test::test_jpeg());
}

TEST_F(WatchProgram, WithoutSavePhotosThePhotoFileIsNotRead) {
    // This card is in its reader before the test begins, so its log is emptied to count just the
    // commands of this watch.
    stack().card(0).clear_log();
    const auto watch = start({"--watch", "--reader", sim::READER_0});
    ASSERT_TRUE(
        watch->wait_for_out([](const std::string& out) { return has_lines(out, 1); }, REACTION))
        << watch->err();
    watch->signal(SIGINT);
    EXPECT_EQ(watch->finish(REACTION).exit_status, 0);
    const auto log = stack().card(0).log();
    EXPECT_FALSE(selected_file(log, sim::PHOTO_FILE));
    // The text files must show up in the same log, which proves that it was recording and that the
    // photo's absence means something.
    for (int file : {sim::PERSONAL_FILE, sim::ADDRESS_FILE, sim::SOCSO_FILE, sim::LOCALITY_FILE}) {
        EXPECT_TRUE(selected_file(log, file)) << file;
    }
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(WatchProgram, IdleMakesNoPcscCallsBeyondTheWait) {
    const fs::path log = dir_ / "calls.log";
    const auto watch =
        start({"--watch"}, testing_support::ErrorOutput::Pipe, pcsc_call_log_env(log));
    ASSERT_TRUE(
        watch->wait_for_out([](const std::string& out) { return has_lines(out, 1); }, REACTION))
        << watch->err();
    // Half a second lets the calls that follow the first read die down. The log's size is then the
    // mark from which the two idle seconds are measured.
    watch->collect_for(std::chrono::milliseconds(500));
    const auto before = fs::file_size(log);
    watch->collect_for(std::chrono::seconds(2));
    std::ifstream in(log);
    in.seekg(static_cast<std::streamoff>(before));
    const std::vector<std::string> idle_calls =
        lines_of(std::string(std::istreambuf_iterator<char>(in), {}));
    // The log was read before this signal, so the calls made while shutting down do not count as
    // idle ones.
    watch->signal(SIGINT);
    EXPECT_EQ(watch->finish(REACTION).exit_status, 0);

    // A wait that is re-armed once in the window is still a wait; a poll would call on and on.
    EXPECT_LE(idle_calls.size(), 2u) << testing::PrintToString(idle_calls);
    for (const std::string& call : idle_calls) {
        EXPECT_EQ(call, "SCardGetStatusChange");
    }
}

struct FolderCase {
    const char* what;
    std::string folder;
    std::string reason;
};

class WatchFolder : public CliProgram, public testing::WithParamInterface<FolderCase> {};

TEST_P(WatchFolder, IsCheckedBeforeAnyWait) {
    // The file is made for each case: "a-file" names it directly, and "a-file/x" goes through it
    // as if it were a folder, which the system also reports as "Not a directory".
    std::ofstream(dir_ / "a-file") << "x";
    // Reader 1 is empty: a watch that got past the check would wait and be killed.
    const auto result =
        run({"--watch", "--reader", sim::READER_1, "--save-photos", GetParam().folder});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    // The folder appears as it was typed, followed by the system's reason, for example "Error:
    // missing: No such file or directory".
    EXPECT_EQ(result.err, "Error: " + GetParam().folder + ": " + GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Folders, WatchFolder,
                         testing::Values(FolderCase{"Missing", "missing",
                                                    "No such file or directory"},
                                         FolderCase{"File", "a-file", "Not a directory"},
                                         FolderCase{"BelowAFile", "a-file/x", "Not a directory"}),
                         [](const auto& info) { return info.param.what; });

}  // namespace
}  // namespace mykad
