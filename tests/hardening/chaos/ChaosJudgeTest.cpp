// The chaos soak's judgement on made-up runs: what it must find, and what it must let pass, so
// that a soak that passes says something and one that fails points at a real fault.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "sim/PrivateStack.h"
#include "tests/hardening/chaos/ChaosJudge.h"

namespace chaos {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Built once, on the first call, and kept until the program ends, so the references that nric()
// and the tests hold into the map stay valid.
const Profiles& profiles() {
    static const Profiles cards = [] {
        Profiles made;
        const sim::Profile demo = sim::demo_profile();
        for (int number = 1; number <= 3; ++number) {
            sim::Profile profile = numbered_profile(demo, number);
            // std::move is only a cast here: the map's pair makes its key first and moves the
            // profile in after that, so the NRIC is read from a profile still whole.
            made.emplace(profile.field("nric"), std::move(profile));
        }
        return made;
    }();
    return cards;
}

// Counts from 1 in the map's order, which is by NRIC: 1 gives 900101100001 and 2 gives
// 900101100002. `number` must be 1 to 3, since std::next does not check for the end.
const std::string& nric(int number) {
    return std::next(profiles().begin(), number - 1)->first;
}

/// The watch's line for card `number`, as mykad prints a record.
std::string record_line(int number) {
    // The fields come from the card itself, so judge_watch finds nothing wrong with the line.
    // dump() without an indent writes a single line, which a judge that works line by line needs.
    const sim::Profile& card = profiles().at(nric(number));
    return nlohmann::json{{"name", card.field("name")},
                          {"nric", card.field("nric")},
                          {"address1", card.field("address1")}}
               .dump() +
           "\n";
}

// Stays and events are all placed relative to this one moment, so the outcome does not depend on
// when a test runs.
const Clock::time_point T0 = Clock::now();

// The card is in for 6 s, so insertions at 1000 ms and 2000 ms fall within the stay and one at
// 7000 ms falls after it.
Stay stay(Kind kind, int slot, int number) {
    return {kind, slot, nric(number), T0, T0 + 6s};
}

// The default of 1 s puts the event inside each stay that stay() makes.
StreamEvent inserted(const char* reader, std::chrono::milliseconds after = 1000ms) {
    return {T0 + after, "card-inserted", reader};
}

/// A run where everything held for good card 1 in the first reader.
struct MadeUpRun {
    // The four fields agree with each other, so a case has to change only what it is about, and a
    // finding can come only from that change.
    std::vector<Stay> stays{stay(Kind::Good, 0, 1)};
    std::string watch_out = record_line(1);
    std::vector<StreamEvent> events{inserted(sim::READER_0)};
    std::set<std::string> shown{nric(1)};
};

// Feeds the printed text through judge_watch first, so the read counts that judge_stays sees are
// made as in a real soak. Both write to the same Findings, and a stray complaint from either would
// show.
std::vector<std::string> stay_findings(const MadeUpRun& run) {
    Findings findings;
    const WatchReport watch = judge_watch(run.watch_out, "", profiles(), findings);
    WindowReport window;
    window.shown = run.shown;
    judge_stays(run.stays, watch, run.events, window, findings);
    return findings.all();
}

// The cases below rest on this: if the unchanged run already gave a finding, theirs would prove
// nothing.
TEST(ChaosJudge, AGoodCardReadOnceAnnouncedOnceAndShownPasses) {
    EXPECT_THAT(stay_findings(MadeUpRun{}), IsEmpty());
}

// ElementsAre with one matcher asks for exactly one finding, so a case also fails if its fault
// sets off a second complaint. Each case starts from a fresh MadeUpRun, so no change carries over
// to the next.
TEST(ChaosJudge, FindsEachWayAGoodCardCanBeMissedOrRepeated) {
    struct Case {
        const char* what;
        void (*change)(MadeUpRun&);
        const char* finding;
    };
    for (const Case& c : {
             Case{"read twice", [](MadeUpRun& r) { r.watch_out += record_line(1); },
                  "read card 900101100001 (good card, left in) 2 times"},
             Case{"never read", [](MadeUpRun& r) { r.watch_out.clear(); }, "never read card"},
             Case{"announced twice",
                  [](MadeUpRun& r) { r.events.push_back(inserted(sim::READER_0, 2000ms)); },
                  "announced 2 times"},
             Case{"announced for the other reader",
                  [](MadeUpRun& r) { r.events = {inserted(sim::READER_1)}; }, "announced 0 times"},
             Case{"announced after it was out",
                  [](MadeUpRun& r) { r.events = {inserted(sim::READER_0, 7000ms)}; },
                  "announced 0 times"},
             Case{"a removal only",
                  [](MadeUpRun& r) {
                      // Right reader and right time, but another event name: only "card-inserted"
                      // counts as an announcement.
                      r.events = {{T0 + 1s, "card-removed", sim::READER_0}};
                  },
                  "announced 0 times"},
             Case{"never shown", [](MadeUpRun& r) { r.shown.clear(); }, "window never showed card"},
             Case{"a brief card read twice",
                  [](MadeUpRun& r) {
                      // Repeated reads are judged for this kind too, though a Brief card needs no
                      // read, announcement or place in the window. Card 1 stays in the run and
                      // passes, so the repeat is the only finding.
                      r.stays.push_back(stay(Kind::Brief, 1, 2));
                      r.watch_out += record_line(2) + record_line(2);
                  },
                  "read card 900101100002 (good card, pulled at once) 2 times"},
         }) {
        MadeUpRun run;
        c.change(run);
        EXPECT_THAT(stay_findings(run), ElementsAre(HasSubstr(c.finding))) << c.what;
    }
}

TEST(ChaosJudge, LetsPassWhatIsNoFault) {
    struct Case {
        const char* what;
        void (*change)(MadeUpRun&);
    };
    for (const Case& c : {
             // The window reads the reader chosen in it, the first.
             Case{"a card in the second reader, not in the window",
                  [](MadeUpRun& r) {
                      // The event has to move to the second reader along with the stay, or it
                      // would count as announced 0 times. Only the check of the window is left out
                      // for slot 1.
                      r.stays = {stay(Kind::Good, 1, 1)};
                      r.events = {inserted(sim::READER_1)};
                      r.shown.clear();
                  }},
             // A restarted service shows a card still in as a card put back.
             Case{"a card read again after pcscd restarted under it",
                  [](MadeUpRun& r) {
                      // The same two reads as in the Brief case above, which is a finding there;
                      // the kind alone makes the difference.
                      r.stays.push_back(stay(Kind::ServiceMidRead, 0, 2));
                      r.watch_out += record_line(2) + record_line(2);
                  }},
             Case{"a card pulled at once, never read",
                  [](MadeUpRun& r) { r.stays.push_back(stay(Kind::Brief, 0, 2)); }},
             Case{"a hostile card never read",
                  [](MadeUpRun& r) { r.stays.push_back(stay(Kind::Garbage, 1, 3)); }},
         }) {
        MadeUpRun run;
        c.change(run);
        EXPECT_THAT(stay_findings(run), IsEmpty()) << c.what;
    }
}

// Each line goes to judge_watch alone and must give one finding. The unknown NRIC is reported as
// such and its name is not compared, and the line cut short must be reported without an exception.
TEST(ChaosJudge, FindsWatchRecordsThatAreNotACardsOwn) {
    struct Case {
        std::string line;
        const char* finding;
    };
    const sim::Profile& first = profiles().at(nric(1));
    const sim::Profile& second = profiles().at(nric(2));
    for (const Case& c : {
             // Name and address are swapped in separate cases, because judge_watch joins the two
             // comparisons with "or" and either one alone must be enough.
             Case{nlohmann::json{{"name", second.field("name")},
                                 {"nric", first.field("nric")},
                                 {"address1", first.field("address1")}}
                      .dump(),
                  "mixed another card into the record of 900101100001"},
             Case{nlohmann::json{{"name", first.field("name")},
                                 {"nric", first.field("nric")},
                                 {"address1", second.field("address1")}}
                      .dump(),
                  "mixed another card"},
             Case{R"({"name": "X", "nric": "850721145123"})", "NRIC 850721145123, of no card"},
             Case{R"({"name": "X", "nri)", "a line that is no record"},
         }) {
        Findings findings;
        judge_watch(c.line + "\n", "", profiles(), findings);
        EXPECT_THAT(findings.all(), ElementsAre(HasSubstr(c.finding))) << c.line;
    }
    Findings none;
    // Two cards' records in a row are no mix-up, and an error line is counted without becoming a
    // finding.
    const WatchReport report = judge_watch(record_line(1) + record_line(2),
                                           "Error: Virtual PCD 00 00: x\n", profiles(), none);
    EXPECT_THAT(none.all(), IsEmpty());
    EXPECT_EQ(report.errors, 1);
}

class ChaosJudgePhotos : public ::testing::Test {
  protected:
    // mkdtemp replaces the X's in the string it is given and creates the folder, so `pattern`
    // holds the real name only after the call. Each test gets a folder of its own, which matters
    // because judge_photos looks at every entry in it.
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "chaos-photos-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    void save(const std::string& name, const sim::Bytes& bytes) {
        // Opening the file again empties it first, so a second save under the same name leaves
        // nothing of the longer photo before it. The stream is a temporary and closes at the end
        // of the statement, so the bytes are written before the judge reads them.
        std::ofstream(folder_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::string> findings(const std::vector<Stay>& stays) {
        Findings found;
        judge_photos(folder_, stays, profiles(), found);
        return found.all();
    }
    std::filesystem::path folder_;
};

// The one name is saved three times: whole, 100 bytes short, and with card 2's photo. The file
// exists each time, so "no photo saved" must not join the finding about its contents.
TEST_F(ChaosJudgePhotos, EachPhotoMustBeItsCardsWholeJpeg) {
    const sim::Bytes& first = profiles().at(nric(1)).photo;
    save(nric(1) + ".jpg", first);
    EXPECT_THAT(findings({stay(Kind::Good, 0, 1)}), IsEmpty());

    save(nric(1) + ".jpg", sim::Bytes(first.begin(), first.end() - 100));
    EXPECT_THAT(findings({stay(Kind::Good, 0, 1)}), ElementsAre(HasSubstr("is not its card's")));

    save(nric(1) + ".jpg", profiles().at(nric(2)).photo);
    EXPECT_THAT(findings({stay(Kind::Good, 0, 1)}), ElementsAre(HasSubstr("is not its card's")));
}

TEST_F(ChaosJudgePhotos, FindsAMissingPhotoAndAFileOfNoCard) {
    EXPECT_THAT(findings({stay(Kind::Good, 0, 1)}), ElementsAre(HasSubstr("no photo saved")));
    // A card pulled at once may leave no photo.
    EXPECT_THAT(findings({stay(Kind::Brief, 0, 1)}), IsEmpty());
    // The extension is .jpg, but the stem ".tmp-900101100001" is no NRIC. The stay is Brief so
    // that the photo missing under the card's own name adds no second finding.
    save(".tmp-" + nric(1) + ".jpg", profiles().at(nric(1)).photo);
    EXPECT_THAT(findings({stay(Kind::Brief, 0, 1)}), ElementsAre(HasSubstr("of no card inserted")));
}

// Answers of 422 and 503 pass, as a refusal is still an answer; only status 0 means there was
// none. The unknown NRIC comes with a real card's name, and the wrong name with a known NRIC, so
// each check is tried by itself.
TEST(ChaosJudge, FindsBridgeReadsUnansweredOrOfNoCard) {
    const sim::Profile& first = profiles().at(nric(1));
    struct Case {
        ReadAnswer answer;
        const char* finding;  // null: none
    };
    for (const Case& c : {
             Case{{200, first.field("nric"), first.field("name"), ""}, nullptr},
             Case{{422, "", "", ""}, nullptr},
             Case{{503, "", "", ""}, nullptr},
             Case{{0, "", "", "no whole answer within 60000 ms"}, "got no answer"},
             Case{{200, "850721145123", first.field("name"), ""}, "of no card inserted"},
             Case{{200, first.field("nric"), profiles().at(nric(2)).field("name"), ""},
                  "with the name"},
         }) {
        Findings findings;
        const auto statuses = judge_reads({c.answer}, profiles(), findings);
        // Every answer is counted under its status, those with a finding included. at() throws if
        // the status was never entered.
        EXPECT_EQ(statuses.at(c.answer.status), 1);
        if (c.finding) {
            EXPECT_THAT(findings.all(), ElementsAre(HasSubstr(c.finding))) << c.answer.status;
        } else {
            EXPECT_THAT(findings.all(), IsEmpty()) << c.answer.status;
        }
    }
}

TEST(ChaosJudge, FindsGrowthBeyondTheAllowanceOnly) {
    // The figures are in the order descriptors, sockets, threads, resident KiB. With the
    // allowances the highest values that pass are 15, 6, 7 and 42144.
    const hardening::ProcessFigures warm{12, 4, 5, 36000};
    struct Case {
        hardening::ProcessFigures end;
        const char* finding;  // null: none
    };
    for (const Case& c : {
             // The three counts sit exactly on their limits here, and the cases below go one past
             // a single limit each: 16 descriptors, 7 sockets, 8 threads.
             Case{{15, 6, 7, 40000}, nullptr},
             Case{{16, 4, 5, 36000}, "descriptors grew from 12 to 16"},
             Case{{15, 7, 5, 36000}, "sockets (connections) grew from 4 to 7"},
             Case{{12, 4, 8, 36000}, "threads grew from 5 to 8"},
         }) {
        Findings findings;
        judge_growth("p", warm, c.end, findings);
        if (c.finding) {
            EXPECT_THAT(findings.all(), ElementsAre(HasSubstr(c.finding)));
        } else {
            EXPECT_THAT(findings.all(), IsEmpty());
        }
    }
    // judge_growth skips memory where RESIDENT_SIZE_TELLS is false, so the finding can be expected
    // only where it is true. 43000 KiB is above 36000 + 6144 = 42144.
    if (hardening::RESIDENT_SIZE_TELLS) {
        Findings findings;
        judge_growth("p", warm, {12, 4, 5, 43000}, findings);
        EXPECT_THAT(findings.all(), ElementsAre(HasSubstr("VmRSS grew from 36000 KiB to 43000")));
    }
}

TEST(ChaosJudge, ReadsTheWindowHelpersLines) {
    // An empty field is still an "nric " line with its space, and gives the empty text in `shown`.
    // The hyphens of the first NRIC are gone there too. The empty line in the middle does not
    // clear what was shown before it, and `last` is taken from the final "nric " line.
    const WindowReport report = window_report(
        "nric \nstarted 41 40\nnric 900101-10-0001\nslow 1453\nnric \nnric 900101100002\n"
        "failed the window ended by itself: -11\npolls 12 max_ms 1453\nended -15\n");
    EXPECT_EQ(report.shown, (std::set<std::string>{"", "900101100001", "900101100002"}));
    EXPECT_EQ(report.last, "900101100002");
    EXPECT_THAT(report.faults, ElementsAre("slow 1453", "failed the window ended by itself: -11"));
    // The window's id is the first number and the helper's the second. The soak measures the one
    // and sends SIGTERM to the other, so swapping them would matter.
    EXPECT_EQ(report.window_pid, 41);
    EXPECT_EQ(report.helper_pid, 40);
    EXPECT_EQ(report.polls, "12 max_ms 1453");
    EXPECT_EQ(report.ended, "-15");
}

}  // namespace
}  // namespace chaos
