// The command-line tool: its option parser, the JSON it prints, and the whole program run as a
// child process against the virtual card.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/Cli.h"
#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tavrin/Version.h"
#include "tests/card/CardTestSupport.h"
#include "tests/cli/CliProgramFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/ReadCalls.h"
#include "tests/support/Subprocess.h"

namespace mykad {
namespace {

// ---- The program as a whole, against the virtual card ------------------------------------

namespace fs = std::filesystem;
using pcsc::Bytes;
using testing_support::ProgramResult;

const std::string MYKAD = TAVRIN_BUILD_DIR "/mykad";

// Written out instead of taken from usage_line, so a change in that function cannot change the
// expected text along with it. Usage errors are expected to print this before their own line.
const std::string USAGE =
    "usage: mykad [-h] [--version] [--reader READER] [--photo PHOTO]\n"
    "             [--list-readers] [--wait] [--watch] [--save-photos DIR]\n"
    "             [--fields KEYS] [--no-photo] [--diagnose]\n";

const std::string HELP = USAGE +
                         "\n"
                         "Read a Malaysian MyKad over PC/SC.\n"
                         "\n"
                         "options:\n"
                         "  -h, --help         show this help message and exit\n"
                         "  --version          show the program's version and exit\n"
                         "  --reader READER    Exact PC/SC reader name. Default: first reader.\n"
                         "  --photo PHOTO      JPEG output path.\n"
                         "  --list-readers     List readers and exit.\n"
                         "  --wait             Wait for a reader and a card when there is none.\n"
                         "  --watch            Read each card as it is inserted, one JSON line "
                         "each.\n"
                         "  --save-photos DIR  With --watch, save each card's photo in DIR.\n"
                         "  --fields KEYS      Comma-separated keys of the fields to print.\n"
                         "  --no-photo         Neither read nor write the photo.\n"
                         "  --diagnose         Print a diagnostics report for a bug report, and "
                         "exit.\n";

/// Today's local date `years` years ago, as "yyyy-mm-dd"; a multiple of 4 keeps 29 February.
std::string years_ago(int years) {
    // Only the year is changed, and strftime prints the fields as they are without checking that
    // the day exists. That is why a 29 February needs a leap year at both ends.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_year -= years;
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

/// A holder with a Latin-1 letter, control bytes and JSON's special characters on the card.
sim::Profile cli_profile() {
    // Text fields are given in UTF-8, while raw holds bytes that go on the card as they stand.
    // Keys not set here, such as address2 and socso, print as empty strings.
    sim::Profile profile;
    profile.fields["name"] = "JOS\xC3\x89 ANAK LUIS";
    profile.fields["gmpc_name"] = "JOS\xC3\x89";
    profile.raw["kpt_name"] = {'K', 'P', 'T', 0x01, 0x1B, 0x7F, 0x80, 'E', 'N', 'D'};
    profile.fields["nric"] = "760101015555";
    // The card holds the letter and the record prints "Male" for it.
    profile.fields["gender"] = "L";
    // A quote and a backslash inside a value, each of which JSON needs escaped.
    profile.raw["old_ic"] = {'A', '"', 'B', '\\', 'C'};
    // The birthday is today, so the age is exactly 32 on whatever date the test runs. A fixed date
    // would make the expected record go out of date.
    profile.fields["dob"] = years_ago(32);
    profile.fields["birth_place"] = "MELAKA";
    profile.fields["date_issued"] = "2016-08-09";
    profile.fields["citizenship"] = "WARGANEGARA";
    profile.fields["race"] = "CINA";
    profile.fields["religion"] = "KRISTIAN";
    profile.fields["address1"] = "12 RUE DU CAF\xC3\x89";
    profile.fields["postcode"] = "01000";
    profile.fields["city"] = "KANGAR";
    profile.fields["state"] = "PERLIS";
    profile.fields["locality"] = "\xC3\x89LITE";
    profile.photo = card_test::test_jpeg();
    // With an offset set, the saved file must still equal the JPEG alone, with nothing in front of
    // it.
    profile.photo_offset = 40;
    return profile;
}

/// What mykad prints for cli_profile(), written out by hand.
std::string cli_json() {
    // The helpers below cut their expected records out of this text, so its layout matters to
    // them: an opening brace on its own line, one member a line indented by two blanks, and a
    // closing brace alone at the end.
    return "{\n"
           "  \"name\": \"JOS\xC3\x89 ANAK LUIS\",\n"
           "  \"gmpc_name\": \"JOS\xC3\x89\",\n"
           "  \"kpt_name\": \"KPT\\u0001\\u001b\\u007f\\u0080END\",\n"
           "  \"nric\": \"760101015555\",\n"
           "  \"gender\": \"Male\",\n"
           "  \"old_ic\": \"A\\\"B\\\\C\",\n"
           "  \"dob\": \"" +
           years_ago(32) +
           "\",\n"
           "  \"age\": 32,\n"
           "  \"birth_place\": \"MELAKA\",\n"
           "  \"date_issued\": \"2016-08-09\",\n"
           "  \"citizenship\": \"WARGANEGARA\",\n"
           "  \"race\": \"CINA\",\n"
           "  \"religion\": \"KRISTIAN\",\n"
           "  \"address1\": \"12 RUE DU CAF\xC3\x89\",\n"
           "  \"address2\": \"\",\n"
           "  \"address3\": \"\",\n"
           "  \"postcode\": \"01000\",\n"
           "  \"city\": \"KANGAR\",\n"
           "  \"state\": \"PERLIS\",\n"
           "  \"socso\": \"\",\n"
           "  \"locality\": \"\xC3\x89LITE\"\n"
           "}\n";
}

// Card 0 holds cli_profile() when a test begins, and a test that needs another card sets it before
// it runs the program. The second reader has no card, which the NoCard case uses.
class MykadProgram : public sim::StackTest {
  protected:
    void SetUpWithStack() override {
        // mkdtemp fills in the X's within this string. dir_ is set only after that has worked, so
        // an empty dir_ tells TearDown that there is no folder to remove.
        std::string pattern = (fs::path(testing::TempDir()) / "mykad-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        stack().card(0).set_profile(cli_profile());
    }
    void TearDown() override {
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }

    /// Runs mykad with `args` in the test's own folder.
    ProgramResult run(const std::vector<std::string>& args) const {
        // Waits for the program to end. A relative photo name, the default photo.jpg included,
        // lands in dir_ because the program is started there.
        std::vector<std::string> argv{MYKAD};
        argv.insert(argv.end(), args.begin(), args.end());
        testing_support::RunOptions options;
        options.working_directory = dir_.string();
        return testing_support::run_program(argv, options);
    }

    /// The bytes of a file in the test's folder.
    Bytes file(const std::string& name) const {
        // A file that does not exist gives no bytes rather than an error, so comparing the result
        // with the test JPEG also fails when nothing was saved.
        std::ifstream in(dir_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

TEST_F(MykadProgram, PrintsTheRecordAndSavesThePhoto) {
    // The name has no .jpg ending, and the tool must take it as it is. The notice about the photo
    // goes to standard error, which leaves standard output as pure JSON.
    const ProgramResult result = run({"--photo=holder.bin"});
    EXPECT_EQ(result.out, cli_json());
    EXPECT_EQ(result.err, "Photo saved: holder.bin\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(file("holder.bin"), card_test::test_jpeg());
}

TEST_F(MykadProgram, PhotoGoesToPhotoJpgByDefault) {
    const ProgramResult result = run({});
    EXPECT_EQ(result.err, "Photo saved: photo.jpg\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(file("photo.jpg"), card_test::test_jpeg());
}

TEST_F(MykadProgram, CardWithoutPhoto) {
    sim::Profile profile = cli_profile();
    // A card without a photo is no failure: the record is complete, the exit status stays 0, and
    // no empty file may appear.
    profile.photo.clear();
    stack().card(0).set_profile(profile);
    const ProgramResult result = run({});
    EXPECT_EQ(result.out, cli_json());
    EXPECT_EQ(result.err, "No JPEG photo found on this card.\n");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_FALSE(fs::exists(dir_ / "photo.jpg"));
}

TEST_F(MykadProgram, DateThatIsNoDayPrintsItsDigitsAndNoAge) {
    sim::Profile profile = cli_profile();
    // The date is packed two decimal digits to a byte, so these four bytes read 2000-02-30. No
    // such day exists, hence the digits are printed as they are and the age is null.
    profile.raw["dob"] = {0x20, 0x00, 0x02, 0x30};
    stack().card(0).set_profile(profile);
    const ProgramResult result = run({});
    // Starting and ending the search with a line break pins both lines whole and next to each
    // other.
    EXPECT_NE(result.out.find("\n  \"dob\": \"2000-02-30\",\n  \"age\": null,\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.exit_status, 0);
}

TEST_F(MykadProgram, RecordThatCannotBeWrittenOutIsAnError) {
    // After -c and its script the shell takes the next words as $0 and $1, here the program and
    // the folder, so neither path needs quoting inside the script. Each write to /dev/full fails
    // with "no space left". exec replaces the shell, so the exit status checked is that of mykad.
    const ProgramResult result = testing_support::run_program(
        {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" > /dev/full", MYKAD, dir_.string()});
    EXPECT_EQ(result.err, "Error: Could not write the record to standard output.\n");
    EXPECT_EQ(result.exit_status, 1);
}

// One whole run of the program: what is prepared, what is typed, and the exact output on both
// streams.
struct RunCase {
    const char* what;
    std::vector<std::string> args;
    // Called after the fixture has set up the card and before the program starts, so it can
    // replace what the fixture prepared.
    std::function<void(sim::TestStack&)> setup;
    int exit_status;
    std::string out;  // "JSON": the record of cli_profile()
    std::string err;
};

const std::string BOTH_READERS = std::string(sim::READER_0) + ", " + sim::READER_1;

void no_setup(sim::TestStack&) {}
// The service runs but offers no readers. This differs from a stopped service, for which a read
// adds a hint on how to start it.
void no_readers(sim::TestStack& stack) {
    stack.start_pcscd(sim::Readers::None);
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// beside the one MykadProgram already has.
class Runs : public MykadProgram, public testing::WithParamInterface<RunCase> {};

TEST_P(Runs, PrintAndExitAsTheTableSays) {
    GetParam().setup(stack());
    const ProgramResult result = run(GetParam().args);
    // The placeholder is replaced when the test runs, since the record contains a birth date that
    // depends on today.
    EXPECT_EQ(result.out, GetParam().out == "JSON" ? cli_json() : GetParam().out);
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_EQ(result.exit_status, GetParam().exit_status);
}

// Exit status 0 means done, 1 that something could not be read or written, and 2 a usage error,
// whose message follows the usage text on standard error. The photo failures print the full record
// and still exit with 1, because the record does not depend on saving the photo. --list-readers
// wins over a photo path that cannot be written and a reader that does not exist. Reader names
// must match exactly, so a trailing blank or other letter case is "not found", and the message
// quotes the name to make the blank visible.
INSTANTIATE_TEST_SUITE_P(
    Mykad, Runs,
    testing::Values(
        RunCase{"ListReaders",
                {"--list-readers"},
                no_setup,
                0,
                "1: Virtual PCD 00 00\n2: Virtual PCD 00 01\n",
                ""},
        RunCase{"ListIgnoresReaderAndPhoto",
                {"--photo", "/no/such/dir/p.jpg", "--l", "--reader=nope"},
                no_setup,
                0,
                "1: Virtual PCD 00 00\n2: Virtual PCD 00 01\n",
                ""},
        RunCase{"ListWithoutReaders",
                {"--list-readers"},
                no_readers,
                1,
                "No smart card readers found.\n",
                ""},
        RunCase{"ReadWithoutReaders",
                {},
                no_readers,
                1,
                "",
                "Error: No smart card readers found. Plug in the ZR60X and try again.\n"},
        RunCase{
            "ReaderWithTrailingBlank",
            {"--reader", "Virtual PCD 00 00 "},
            no_setup,
            1,
            "",
            "Error: Reader \"Virtual PCD 00 00 \" not found. Available: " + BOTH_READERS + "\n"},
        RunCase{"ReaderInOtherCase",
                {"--reader=VIRTUAL PCD 00 00"},
                no_setup,
                1,
                "",
                "Error: Reader \"VIRTUAL PCD 00 00\" not found. Available: " + BOTH_READERS + "\n"},
        RunCase{"NoCard",
                {"--reader", "Virtual PCD 00 01"},
                no_setup,
                1,
                "",
                "Error: No card in reader. Please insert a smart card.\n"},
        RunCase{"NotAMyKad",
                {},
                [](sim::TestStack& stack) {
                    // 6A 82 is the ISO 7816-4 status for a file or application not found. Refusing
                    // the select itself makes the card look like one of another kind, so no record
                    // is printed.
                    sim::Faults faults;
                    faults.select_refused = sim::Sw{0x6A, 0x82};
                    stack.card(0).set_faults(faults);
                },
                1,
                "",
                "Error: Not a readable MyKad JPN application (SW=6A 82). Insert a MyKad "
                "contact-side down.\n"},
        RunCase{"PhotoInMissingFolder",
                {"--photo", "missing/photo.jpg"},
                no_setup,
                1,
                "JSON",
                "Error: Could not write the photo to \"missing/photo.jpg\": No such file or "
                "directory\n"},
        RunCase{"PhotoOnFullDisk",
                {"--photo=/dev/full"},
                no_setup,
                1,
                "JSON",
                "Error: Could not write the photo to \"/dev/full\": No space left on device\n"},
        RunCase{"PhotoNameEmpty",
                {"--photo="},
                no_setup,
                1,
                "JSON",
                "Error: Could not write the photo: --photo names no file.\n"},
        RunCase{"Help", {"--bogus", "word", "-h"}, no_setup, 0, HELP, ""},
        RunCase{"HelpPrefix", {"--he"}, no_setup, 0, HELP, ""},
        RunCase{"Version",
                {"--reader", "R", "--version"},
                no_setup,
                0,
                std::string("mykad ") + tavrin::VERSION + "\n",
                ""},
        RunCase{"Positional",
                {"word"},
                no_setup,
                2,
                "",
                USAGE + "mykad: error: unrecognized arguments: word\n"},
        RunCase{"MissingValue",
                {"--reader"},
                no_setup,
                2,
                "",
                USAGE + "mykad: error: argument --reader: expected one argument\n"},
        RunCase{"ValueOnFlag",
                {"--list-readers=1"},
                no_setup,
                2,
                "",
                USAGE + "mykad: error: argument --list-readers: takes no value (got '1')\n"}),
    [](const auto& info) { return info.param.what; });

// ---- Asking for less: --fields and --no-photo ------------------------------------------------

/// The JPN files whose Select Info the card received, in order, each once.
/// The members of cli_json() with these keys, as the tool prints a record of just them.
std::string cli_json_of(const std::vector<std::string>& keys) {
    std::string members;
    const std::string all = cli_json();
    // Begins at 2 to skip the opening brace and its line break.
    for (std::size_t start = 2, end; (end = all.find('\n', start)) != std::string::npos;
         start = end + 1) {
        std::string line = all.substr(start, end - start);
        if (line == "}") {
            break;
        }
        // A member's line starts with two blanks and a quote, so the key begins at index 3. For
        // "nric" the closing quote is at 7, which gives a length of 4.
        const std::string key = line.substr(3, line.find('"', 3) - 3);
        // The lines are walked in record order, so the order of keys has no effect, just as
        // "--fields=nric,name" prints the name first.
        if (std::ranges::find(keys, key) != keys.end()) {
            // The comma is taken off and put back between members, because the last one kept may
            // have had a comma in the full record.
            if (line.ends_with(',')) {
                line.pop_back();
            }
            members += (members.empty() ? "" : ",\n") + line;
        }
    }
    return "{\n" + members + "\n}\n";
}

// A choice of fields must narrow both the output and the traffic with the card, so each case
// states the two together.
struct SubsetCase {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> printed;  // empty: every key
    // The numbers of the files that the card should see selected, in the form files_selected
    // returns them.
    std::vector<int> files;
    bool photo_saved;
};

class Subsets : public MykadProgram, public testing::WithParamInterface<SubsetCase> {};

TEST_P(Subsets, PrintOnlyTheirKeysAndReadOnlyTheirFiles) {
    // Forgets earlier commands, so the files found in the log belong to this run.
    stack().card(0).clear_log();
    const ProgramResult result = run(GetParam().args);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out,
              GetParam().printed.empty() ? cli_json() : cli_json_of(GetParam().printed));
    // Output alone could not show that an unwanted file was read and then dropped; the card's own
    // log does.
    EXPECT_EQ(card_test::files_selected(stack().card(0).log()), GetParam().files);
    EXPECT_EQ(result.err, GetParam().photo_saved ? "Photo saved: photo.jpg\n" : "");
    EXPECT_EQ(fs::exists(dir_ / "photo.jpg"), GetParam().photo_saved);
}

// The cases show where the keys live: name, nric and age need file 1, postcode and city file 4,
// socso file 5 and locality file 6. File 2 is read for the photo, which is fetched even when
// --fields names other things, unless --no-photo is given.
INSTANTIATE_TEST_SUITE_P(
    Mykad, Subsets,
    testing::Values(
        SubsetCase{
            "NameAndNric", {"--fields", "name,nric", "--no-photo"}, {"name", "nric"}, {1}, false},
        SubsetCase{
            "InTheUsualOrder", {"--fields=nric,name", "--no-photo"}, {"name", "nric"}, {1}, false},
        SubsetCase{"AgeAlone", {"--fields", "age", "--no-photo"}, {"age"}, {1}, false},
        SubsetCase{
            "AddressWithPhoto", {"--fields", "postcode,city"}, {"postcode", "city"}, {2, 4}, true},
        SubsetCase{"SocsoAndLocality",
                   {"--fields", "locality,socso", "--no-photo"},
                   {"socso", "locality"},
                   {5, 6},
                   false},
        SubsetCase{"NoPhoto", {"--no-photo"}, {}, {1, 4, 5, 6}, false},
        SubsetCase{"Everything", {}, {}, {1, 2, 4, 5, 6}, true}),
    [](const auto& info) { return info.param.what; });

/// The PC/SC calls of one plain `mykad` read, by name, with `env` added to the call log's.
std::map<std::string, int> calls_of_one_read(const fs::path& dir,
                                             std::vector<std::string> env = {}) {
    const fs::path log = dir / "calls.log";
    // A log from an earlier call in the same folder must not be counted with this run.
    fs::remove(log);
    testing_support::RunOptions options;
    options.working_directory = dir.string();
    options.extra_env = pcsc_call_log_env(log);
    // Added after the two variables of the call log, which must stay in place for the calls to be
    // recorded.
    options.extra_env.insert(options.extra_env.end(), env.begin(), env.end());
    const ProgramResult result = testing_support::run_program({MYKAD}, options);
    // EXPECT, since ASSERT returns without a value and cannot be used in a function that returns a
    // map.
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::map<std::string, int> calls;
    std::ifstream in(log);
    // Each line is one call's name, and a name seen for the first time starts from zero. If no log
    // was written the map stays empty, and the comparison in the test fails.
    for (std::string call; std::getline(in, call);) {
        ++calls[call];
    }
    return calls;
}

// Each call is a round trip to the service: one read lists the readers with one call and
// connects on the same context.
TEST_F(MykadProgram, OneReadMakesOneContextAndOneOfEachCall) {
    // Compares the whole map, so a call of a new kind fails the test as surely as one call too
    // many.
    EXPECT_EQ(calls_of_one_read(dir_), testing_support::ONE_READ_CALLS);
}

// A list longer than the first buffer, or one that grew meanwhile, is fetched again at its size.
TEST_F(MykadProgram, AReaderListThatOutgrowsItsBufferIsFetchedAgain) {
    // The extra variable makes the list of readers outgrow the first buffer.
    const std::map<std::string, int> calls = calls_of_one_read(dir_, {"TAVRIN_PCSC_LIST_GREW=1"});
    // The refused fetch, the question of the size, and the fetch at that size.
    EXPECT_EQ(calls.at("SCardListReaders"), 3);
    // Getting the list is not enough: the read must go on afterwards, so its exchanges with the
    // card are counted too.
    EXPECT_EQ(calls.at("SCardTransmit"), 67);
}

TEST_F(MykadProgram, UnknownFieldIsAUsageErrorListingTheValidKeys) {
    // With the log emptied here, the check at the end shows that a mistyped field is refused
    // before the card receives any command.
    stack().card(0).clear_log();
    const ProgramResult result = run({"--fields", "name,colour"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    // The list of valid keys is spelled out in full and in record order. The parser's table takes
    // this text from parse_field_list, so here is where its wording is checked.
    EXPECT_EQ(result.err, USAGE +
                              "mykad: error: argument --fields: unknown field 'colour' (valid "
                              "fields: name, gmpc_name, kpt_name, nric, gender, old_ic, dob, age, "
                              "birth_place, date_issued, citizenship, race, religion, address1, "
                              "address2, address3, postcode, city, state, socso, locality)\n");
    EXPECT_TRUE(stack().card(0).log().empty());
}

// ---- What standard error says about a read ---------------------------------------------------

/// cli_json() with `key` emptied.
std::string cli_json_without(const std::string& key) {
    // Removes what stands between the value's quotes and keeps the quotes: for "locality" the six
    // bytes of ÉLITE go and "" remains. The key must exist and hold a string without an escaped
    // quote, since the cut ends at the next quote character. That rules out age, a number, and
    // old_ic.
    std::string json = cli_json();
    const std::string start = "\n  \"" + key + "\": \"";
    const std::size_t value = json.find(start) + start.size();
    json.erase(value, json.find('"', value) - value);
    return json;
}

// A file the read can do without, the key it fills and the sentence printed when it fails.
struct NoteCase {
    const char* what;
    int file;
    std::string key;
    std::string note;
};

class Notes : public MykadProgram, public testing::WithParamInterface<NoteCase> {};

TEST_P(Notes, FollowTheRecordWhenAnOptionalFileFailed) {
    sim::Faults faults;
    faults.select_info_refused =
        sim::Refusal{sim::Target{GetParam().file, std::nullopt}, sim::Sw{0x6A, 0x82}};
    stack().card(0).set_faults(faults);
    // Without --no-photo, "Photo saved" would join the note on standard error and the exact
    // comparison would fail.
    const ProgramResult result = run({"--no-photo"});
    EXPECT_EQ(result.exit_status, 0);
    // The key stays in the record with an empty value. This holder has no SOCSO number anyway, so
    // in that case only the note tells a failed read from an empty field.
    EXPECT_EQ(result.out, cli_json_without(GetParam().key));
    EXPECT_EQ(result.err, GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(
    Mykad, Notes,
    testing::Values(NoteCase{"Socso", 5, "socso",
                             "Note: SOCSO could not be read: Select Info failed at offset 0x0003 "
                             "(SW=6A 82)\n"},
                    NoteCase{"Locality", 6, "locality",
                             "Note: locality could not be read: Select Info failed at offset "
                             "0x0003 (SW=6A 82)\n"}),
    [](const auto& info) { return info.param.what; });

TEST_F(MykadProgram, NoServiceGivesTheHintAfterTheError) {
    // The fixture has started the service, so it is stopped here, before the program looks for it.
    stack().stop_pcscd();
    const ProgramResult result = run({});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    // Checks only the end of standard error, so that other text may come before it; the error and
    // then the hint must be the last things said.
    EXPECT_TRUE(result.err.ends_with(
        "Error: No smart card readers found. Plug in the ZR60X and try again.\n"
        "The PC/SC service is not running or not reachable. On Debian and Ubuntu: sudo "
        "systemctl start pcscd\n"))
        << result.err;
}

TEST_F(MykadProgram, ListingKeepsItsOutputWithoutTheService) {
    stack().stop_pcscd();
    const ProgramResult result = run({"--list-readers"});
    // Unlike a read, a listing gives no hint about the service: its message goes to standard
    // output and standard error stays empty.
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.out.ends_with("No smart card readers found.\n")) << result.out;
    EXPECT_EQ(result.err, "");
}

/// The pcscd this test program started (a child of ours), found in /proc; -1 when there is none.
pid_t own_pcscd() {
    // /proc also has entries that are not processes, and a process may end during the walk. In
    // either case the stat file cannot be read and the entry is passed over.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        pid_t parent = 0;
        // The first four fields of stat are the process number, the name in parentheses, the state
        // and the parent's number. Checking the parent keeps a pcscd that the system runs from
        // being picked. A name with a blank in it is split by >>, but then it cannot equal
        // "(pcscd)".
        if (stat >> pid >> comm >> state >> parent && comm == "(pcscd)" && parent == getpid()) {
            return static_cast<pid_t>(std::stol(pid));
        }
    }
    return -1;
}

TEST_F(MykadProgram, ServiceKilledMidReadLeavesStandardOutputEmptyOrJson) {
    // The card falls silent at the first SOCSO command, and then pcscd is killed.
    stack().card(0).clear_log();
    // A complete run first, to learn from the card's log at which command the SOCSO file begins.
    ASSERT_EQ(run({"--no-photo"}).exit_status, 0);
    std::size_t socso = 0;
    const std::vector<Bytes> log = stack().card(0).log();
    // Starts at 1 so that i - 1 cannot wrap around, and leaves socso at 0 when nothing matches,
    // which the ASSERT below catches.
    for (std::size_t i = 1; i < log.size() && socso == 0; ++i) {
        // Looks for the command that selects file 5, the number of the SOCSO file; the length is
        // checked first because byte 5 is read.
        if (log[i].size() > 5 && log[i][0] == 0xCC && log[i][1] == 0x00 && log[i][5] == 5) {
            // The command just before the select already belongs to this file, so a match at index
            // 60 gives 59.
            socso = i - 1;
        }
    }
    ASSERT_GT(socso, 0u);
    sim::Faults mute;
    mute.mute_after = static_cast<int>(socso);
    stack().card(0).set_faults(mute);
    // The log starts again from nothing, so its size can be compared with socso in the next run.
    stack().card(0).clear_log();
    // Looked up before the thread starts, because a failed ASSERT may still return at this point;
    // a joinable std::thread would end the whole test program.
    const pid_t pcscd = own_pcscd();
    // Must hold before kill is called: -1 as a process number would send the signal to every
    // process this user may signal.
    ASSERT_GT(pcscd, 0);

    std::vector<std::string> argv{MYKAD, "--no-photo"};
    testing_support::RunOptions options;
    options.working_directory = dir_.string();
    ProgramResult result;
    // run_program returns when mykad ends, and mykad is waiting for a silent card, so it needs a
    // thread of its own. The thread writes result, which may be read only after join.
    std::thread reader([&] { result = testing_support::run_program(argv, options); });
    // Not ASSERT: the reader thread must be joined, which killing pcscd brings about.
    EXPECT_TRUE(testing_support::eventually([&] { return stack().card(0).log().size() > socso; },
                                            std::chrono::seconds(10),
                                            std::chrono::milliseconds(1)));
    // SIGKILL cannot be caught, so the service has no chance to end the session in order; the
    // program just finds its connection broken.
    kill(pcscd, SIGKILL);
    reader.join();
    stack().stop_pcscd();  // reaps it

    // Standard output must never hold half a record: a script reading it gets either nothing or
    // valid JSON.
    if (!result.out.empty()) {
        EXPECT_TRUE(nlohmann::json::accept(result.out)) << result.out;
    }
    EXPECT_EQ(result.out.find("Error"), std::string::npos) << result.out;
    // SOCSO is optional, so losing even the service there counts as a failed optional file: a note
    // is printed and the exit status stays 0.
    EXPECT_NE(result.err.find("Note: SOCSO could not be read: "), std::string::npos) << result.err;
    EXPECT_EQ(result.exit_status, 0) << result.err;
}

TEST_F(MykadProgram, ServiceKilledInThePhotoGivesTheLostContactHint) {
    // The card falls silent inside the photo file, and then pcscd is killed: the read cannot
    // finish, and the link to the service is what broke.
    constexpr std::size_t IN_THE_PHOTO = 20;
    sim::Faults mute;
    // The same number serves as the point of silence and as the size the log must pass below, so
    // the service is killed only once the card has stopped answering.
    mute.mute_after = static_cast<int>(IN_THE_PHOTO);
    stack().card(0).set_faults(mute);
    stack().card(0).clear_log();
    const pid_t pcscd = own_pcscd();
    ASSERT_GT(pcscd, 0);

    // No --no-photo here, as the photo must be part of the read for the card to fall silent inside
    // it.
    std::vector<std::string> argv{MYKAD};
    testing_support::RunOptions options;
    options.working_directory = dir_.string();
    ProgramResult result;
    std::thread reader([&] { result = testing_support::run_program(argv, options); });
    // Not ASSERT: the reader thread must be joined, which killing pcscd brings about.
    EXPECT_TRUE(
        testing_support::eventually([&] { return stack().card(0).log().size() > IN_THE_PHOTO; },
                                    std::chrono::seconds(10), std::chrono::milliseconds(1)));
    kill(pcscd, SIGKILL);
    // Must come before result is examined and before the fixture is torn down, since the thread
    // uses both result and the options of this test.
    reader.join();
    stack().stop_pcscd();  // reaps it

    // A photo broken off by a lost service ends the whole read, unlike the SOCSO file above: exit
    // status 1 and no record, not even the fields already read.
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    // The leading line break in the pattern requires the hint to be a line of its own after the
    // error, and the last one.
    EXPECT_TRUE(result.err.ends_with("\nLost contact with the smart-card service\n")) << result.err;
    // The part of the photo that did arrive must not be left behind as a file.
    EXPECT_FALSE(fs::exists(dir_ / "photo.jpg"));
}

}  // namespace
}  // namespace mykad
