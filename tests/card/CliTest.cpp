// The command-line tool: its option parser, and the whole program run as a child process against
// the virtual card.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "card/Cli.h"
#include "sim/Profile.h"
#include "sim/Stack.h"
#include "tests/card/CardTestSupport.h"
#include "tests/support/Subprocess.h"

namespace mykad {
namespace {

// `expected` holds one of three outcomes: the options, a usage error or a request for help.
struct ParseCase {
    const char* what;
    std::vector<std::string> args;
    ParsedArgs expected;
};

// The builders below set one option and leave the others at their defaults, so a case also fails
// if parsing changes something it was not asked to.
CliOptions with_reader(std::string reader) {
    return CliOptions{.reader = std::move(reader)};
}
CliOptions with_photo(std::string photo) {
    CliOptions options;
    options.photo = std::move(photo);
    return options;
}
CliOptions diagnosing() {
    CliOptions options;
    options.diagnose = true;
    return options;
}
CliOptions listing() {
    CliOptions options;
    options.list_readers = true;
    return options;
}

class ParseArgs : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseArgs, Parses) {
    EXPECT_EQ(parse_args(GetParam().args), GetParam().expected);
}

// A long option may be shortened to any prefix of its name: --r finds --reader, while --readers is
// longer than the name and matches nothing. A value after "=" is taken as it is, even empty or
// starting with a hyphen, so --reader=-h names a reader. A separate word starting with a hyphen is
// not a value, so --reader -h asks for help. Help wins over unknown words and over a missing
// value; a missing value in turn is reported before unknown words.
INSTANTIATE_TEST_SUITE_P(
    Options, ParseArgs,
    testing::Values(
        ParseCase{"Nothing", {}, CliOptions{}},
        ParseCase{
            "ReaderNextWord", {"--reader", "Virtual PCD 00 01"}, with_reader("Virtual PCD 00 01")},
        ParseCase{"ReaderJoined", {"--reader=R 1"}, with_reader("R 1")},
        ParseCase{"ReaderPrefix", {"--r", "R1"}, with_reader("R1")},
        ParseCase{"ReaderPrefixJoined", {"--rea=R1"}, with_reader("R1")},
        ParseCase{"ReaderJoinedEmpty", {"--reader="}, with_reader("")},
        ParseCase{"ReaderValueWithEquals", {"--reader=a=b"}, with_reader("a=b")},
        ParseCase{"LastValueWins", {"--reader", "a", "--reader=b"}, with_reader("b")},
        ParseCase{"HyphenValueJoined", {"--reader=-x"}, with_reader("-x")},
        ParseCase{"HyphenValueSeparate",
                  {"--reader", "-x"},
                  UsageError{"argument --reader: expected one argument"}},
        ParseCase{"ReaderMissingValue",
                  {"--reader"},
                  UsageError{"argument --reader: expected one argument"}},
        ParseCase{"ReaderFollowedByOption",
                  {"--reader", "--list-readers"},
                  UsageError{"argument --reader: expected one argument"}},
        ParseCase{"PhotoAnyName", {"--photo", "out.bin"}, with_photo("out.bin")},
        ParseCase{"PhotoPrefixJoined", {"--p=x.jpg"}, with_photo("x.jpg")},
        ParseCase{"PhotoEmpty", {"--photo="}, with_photo("")},
        ParseCase{"PhotoMissingValue",
                  {"--photo"},
                  UsageError{"argument --photo: expected one argument"}},
        ParseCase{"ListReaders", {"--list-readers"}, listing()},
        ParseCase{"ListReadersPrefix", {"--l"}, listing()},
        ParseCase{"ListReadersWithValue",
                  {"--list-readers=yes"},
                  UsageError{"argument --list-readers: takes no value (got 'yes')"}},
        ParseCase{"Diagnose", {"--diagnose"}, diagnosing()},
        ParseCase{"DiagnosePrefix", {"--d"}, diagnosing()},
        ParseCase{"DiagnoseWithValue",
                  {"--diag=yes"},
                  UsageError{"argument --diagnose: takes no value (got 'yes')"}},
        ParseCase{"All",
                  {"--l", "--photo", "p.jpg", "--reader", "r"},
                  CliOptions{.reader = "r", .photo = "p.jpg", .list_readers = true}},
        ParseCase{"UnknownOption", {"--foo"}, UsageError{"unrecognized arguments: --foo"}},
        ParseCase{
            "NotAPrefix", {"--readers", "x"}, UsageError{"unrecognized arguments: --readers x"}},
        ParseCase{"ShortOption", {"-r", "x"}, UsageError{"unrecognized arguments: -r x"}},
        ParseCase{"LoneHyphens", {"-"}, UsageError{"unrecognized arguments: -"}},
        ParseCase{"EmptyName", {"--=x"}, UsageError{"unrecognized arguments: --=x"}},
        ParseCase{
            "Positional", {"--reader", "a", "extra"}, UsageError{"unrecognized arguments: extra"}},
        ParseCase{
            "AfterDoubleDash", {"--", "--reader"}, UsageError{"unrecognized arguments: --reader"}},
        ParseCase{"DoubleDashAlone", {"--"}, CliOptions{}},
        ParseCase{"MissingValueBeforeUnknown",
                  {"bad", "--photo"},
                  UsageError{"argument --photo: expected one argument"}},
        ParseCase{"HelpShort", {"-h"}, HelpRequest{}},
        ParseCase{"HelpLong", {"--help"}, HelpRequest{}},
        ParseCase{"HelpPrefix", {"--h"}, HelpRequest{}},
        ParseCase{"HelpAfterUnknownWords", {"what", "--bogus", "--he"}, HelpRequest{}},
        ParseCase{"HelpAfterMissingValue", {"--reader", "-h"}, HelpRequest{}},
        ParseCase{
            "HelpWithValue", {"--help=x"}, UsageError{"argument --help: takes no value (got 'x')"}},
        ParseCase{"HelpAsJoinedValue", {"--reader=-h"}, with_reader("-h")}),
    [](const auto& info) { return info.param.what; });

TEST(Help, NamesTheOptionsWithoutThePhotoDefault) {
    const std::string help = help_text("mykad");
    // Ties the help to the line printed with usage errors: both must begin with the same text.
    EXPECT_TRUE(help.starts_with(usage_line("mykad")));
    for (const char* part :
         {"Read a Malaysian MyKad over PC/SC.", "-h, --help", "--reader READER",
          "Exact PC/SC reader name. Default: first reader.", "--photo PHOTO", "JPEG output path.",
          "--list-readers", "List readers and exit.", "--diagnose"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    // The program does write to photo.jpg when --photo is not given; the help text leaves that
    // name out.
    EXPECT_EQ(help.find("photo.jpg"), std::string::npos);
}

// ---- The program as a whole, against the virtual card ------------------------------------

namespace fs = std::filesystem;
using pcsc::Bytes;
using testing_support::ProgramResult;

// The tests run the built program, so it must exist in the build folder before they start.
const std::string MYKAD = TAVRIN_BUILD_DIR "/mykad";

// Usage errors print exactly this line first, so the table below puts it in front of their
// messages.
const std::string USAGE =
    "usage: mykad [-h] [--reader READER] [--photo PHOTO] [--list-readers] [--diagnose]\n";

// Built from USAGE when the program starts. Such constants are initialised from top to bottom
// within a file, so USAGE has to stay above this one.
const std::string HELP = USAGE +
                         "\n"
                         "Read a Malaysian MyKad over PC/SC.\n"
                         "\n"
                         "options:\n"
                         "  -h, --help       show this help message and exit\n"
                         "  --reader READER  Exact PC/SC reader name. Default: first reader.\n"
                         "  --photo PHOTO    JPEG output path.\n"
                         "  --list-readers   List readers and exit.\n"
                         "  --diagnose       Print a diagnostics report for a bug report, and "
                         "exit.\n";

/// Today's local date `years` years ago, as "yyyy-mm-dd"; a multiple of 4 keeps 29 February.
std::string years_ago(int years) {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills a struct owned by the caller; the local date is wanted, not the UTC one,
    // which can differ by a day around midnight.
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts years, so subtracting leaves month and day as they are, and the holder's
    // birthday falls on the day of the test.
    local.tm_year -= years;
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

/// A holder with a Latin-1 letter, control bytes and JSON's special characters on the card.
sim::Profile cli_profile() {
    sim::Profile profile;
    profile.name = "JOS\xC3\x89 ANAK LUIS";
    profile.gmpc_name = "JOS\xC3\x89";
    profile.raw["kpt_name"] = {'K', 'P', 'T', 0x01, 0x1B, 0x7F, 0x80, 'E', 'N', 'D'};
    profile.nric = "760101015555";
    // The card's letter code; the record prints it as "Male".
    profile.gender = "L";
    // A quote and a backslash, which JSON must escape: the five bytes print as A\"B\\C.
    profile.raw["old_ic"] = {'A', '"', 'B', '\\', 'C'};
    // Counted back from today, so the age in the expected record is 32 in whatever year the test
    // runs.
    profile.dob = years_ago(32);
    profile.birth_place = "MELAKA";
    profile.date_issued = "2016-08-09";
    profile.citizenship = "WARGANEGARA";
    profile.race = "CINA";
    profile.religion = "KRISTIAN";
    profile.address1 = "12 RUE DU CAF\xC3\x89";
    profile.postcode = "01000";
    profile.city = "KANGAR";
    profile.state = "PERLIS";
    profile.locality = "\xC3\x89LITE";
    profile.photo = card_test::test_jpeg();
    profile.photo_offset = 40;
    return profile;
}

/// What mykad prints for cli_profile(), written out by hand.
std::string cli_json() {
    // Kept independent of the program's own JSON writer, so a mistake there cannot hide in the
    // expectation. Fields that the profile leaves unset, such as address2 and socso, still appear,
    // as empty strings. The Latin-1 letters are expected as plain UTF-8 (C3 89), not as escapes.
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

// Gives each test a virtual card holding cli_profile() and a fresh folder, and runs the program
// there as a child process. Tests change the card through stack() before they call run(), since
// the program reads it during that call.
class MykadProgram : public sim::StackTest {
  protected:
    void SetUp() override {
        sim::StackTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for
        // here; otherwise the lines below would run without a working stack.
        if (IsSkipped()) {
            return;
        }
        // mkdtemp overwrites the XXXXXX in place with a unique suffix, so the string must be
        // writable, and it holds the real folder name afterwards.
        std::string pattern = (fs::path(testing::TempDir()) / "mykad-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Set only once the folder exists. An empty dir_ tells TearDown that there is nothing to
        // remove, after a skip or a failed mkdtemp.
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
        // The first element is the program itself; the caller's arguments follow it.
        std::vector<std::string> argv{MYKAD};
        argv.insert(argv.end(), args.begin(), args.end());
        testing_support::RunOptions options;
        // Makes relative names such as photo.jpg land in the folder that TearDown deletes, and
        // keeps tests from finding each other's photos.
        options.working_directory = dir_.string();
        return testing_support::run_program(argv, options);
    }

    /// The bytes of a file in the test's folder.
    Bytes file(const std::string& name) const {
        // Opened in binary so that the photo's bytes compare exactly. A missing file yields no
        // bytes, which then fails the comparison with the JPEG.
        std::ifstream in(dir_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

// The record goes to standard output and the notice about the photo to standard error, so the
// output stays pure JSON for a script. The name is used as given, whatever its ending.
TEST_F(MykadProgram, PrintsTheRecordAndSavesThePhoto) {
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
    // Set again on the card after SetUp, with only the photo gone. The record must stay the same,
    // and a missing photo is a notice, not a failure: the exit status is 0.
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
    // The date is stored as packed decimal, two digits to a byte: 20 00 02 30 reads as 2000-02-30.
    // February has no 30th, so no age can be worked out and it prints as null, while the digits
    // are still shown as found.
    profile.raw["dob"] = {0x20, 0x00, 0x02, 0x30};
    stack().card(0).set_profile(profile);
    const ProgramResult result = run({});
    // Looks for the two lines together, which also checks that the age directly follows the date.
    EXPECT_NE(result.out.find("\n  \"dob\": \"2000-02-30\",\n  \"age\": null,\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.exit_status, 0);
}

TEST_F(MykadProgram, RecordThatCannotBeWrittenOutIsAnError) {
    // The words after the script become its $0 and $1, here the program and the test's folder, so
    // neither path needs quoting inside the script. Every write to /dev/full fails as if the disk
    // were full. exec replaces the shell, so the exit status seen is the program's own. Standard
    // error is not redirected and can still be checked.
    const ProgramResult result = testing_support::run_program(
        {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" > /dev/full", MYKAD, dir_.string()});
    // The error is the only output: no "Photo saved" notice comes with it.
    EXPECT_EQ(result.err, "Error: Could not write the record to standard output.\n");
    EXPECT_EQ(result.exit_status, 1);
}

// One run of the program: `setup` changes the virtual stack first, then all three results are
// compared in full.
struct RunCase {
    const char* what;
    std::vector<std::string> args;
    std::function<void(sim::Stack&)> setup;
    int exit_status;
    std::string out;  // "JSON": the record of cli_profile()
    std::string err;
};

// Reader names in the order the service lists them, joined as the "not found" message joins them.
const std::string BOTH_READERS = std::string(sim::READER_0) + ", " + sim::READER_1;

// Setup for the cases that run against the card as SetUp left it.
void no_setup(sim::Stack&) {}
// Starts the service without readers, so it is reachable but has nothing to list.
void no_readers(sim::Stack& stack) {
    stack.start_pcscd(sim::Readers::None);
}

// MykadProgram is a plain fixture that the TEST_F tests use too; the parameter interface is added
// here, so only the table's tests carry a case.
class Runs : public MykadProgram, public testing::WithParamInterface<RunCase> {};

TEST_P(Runs, PrintAndExitAsTheTableSays) {
    // Has to come before run(): the child process sees only the state the stack is in while it
    // runs.
    GetParam().setup(stack());
    const ProgramResult result = run(GetParam().args);
    // "JSON" stands for the full record, which would be unwieldy in the table. Any other text is
    // compared literally, so an empty `out` means that nothing may be printed.
    EXPECT_EQ(result.out, GetParam().out == "JSON" ? cli_json() : GetParam().out);
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_EQ(result.exit_status, GetParam().exit_status);
}

// The exit status is 0 for success and for help, 1 when the work fails and 2 for a wrong command
// line. Listing reports missing readers on standard output, while a read reports them as an error
// on standard error. Listing also ignores --reader and --photo, even with impossible values.
// Reader names must match exactly, including case and trailing blanks. When only the photo cannot
// be written, the record is still printed in full, but the status is 1.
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
                [](sim::Stack& stack) {
                    // The card answers the selection of the application with status 6A 82, and the
                    // program repeats these two bytes in its message.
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

}  // namespace
}  // namespace mykad
