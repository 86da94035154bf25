// The command-line tool's options: the parser's table of cases, the abbreviations that worked
// before the newer options came, and the help and usage texts.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/CliOptions.h"

namespace mykad {

// What a failed case prints: the usage error's text, or the options that differ.
void PrintTo(const ParsedArgs& parsed, std::ostream* out) {
    // GoogleTest finds PrintTo by argument-dependent lookup, which does not look inside an unnamed
    // namespace; that is why this function stands before the one that holds the helpers. get_if
    // gives null for any other alternative, so the message is read only when there is one.
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        *out << "UsageError{\"" << error->message << "\"}";
    } else if (std::holds_alternative<HelpRequest>(parsed)) {
        *out << "HelpRequest";
    } else {
        const auto& o = std::get<CliOptions>(parsed);
        *out << "CliOptions{reader=" << o.reader.value_or("(none)")
             << " photo=" << o.photo.value_or("(none)") << " list=" << o.list_readers
             << " diagnose=" << o.diagnose << " mode=" << static_cast<int>(o.mode)
             << " save_photos=" << o.save_photos.value_or("(none)")
             << " all_fields=" << (o.fields == FieldSet::all())
             << " photo_choice=" << static_cast<int>(o.photo_choice) << "}";
    }
}

namespace {

// One row of the parser's table: the words given and the one result they must produce.
struct ParseCase {
    // Becomes the end of the test's name, as in Options/ParseArgs.Parses/ReaderJoined. GoogleTest
    // therefore needs it unique within the table and made of letters, digits and underscores, with
    // no blanks or hyphens.
    const char* what;
    // The words after the program's name, which parse_args does not expect: an empty list stands
    // for a bare "mykad".
    std::vector<std::string> args;
    // A variant, so a row can give CliOptions, UsageError, HelpRequest or VersionRequest directly
    // and have it converted.
    ParsedArgs expected;
};

// These helpers build the expected options by changing one thing and leaving the rest at their
// defaults, so a case states the one effect its words should have. Where a row uses designated
// initializers instead, they must follow the order in which CliOptions declares its members, or
// the row does not compile.
CliOptions with_reader(std::string reader) {
    return CliOptions{.reader = std::move(reader)};
}
CliOptions with_photo(std::string photo) {
    CliOptions options;
    options.photo = std::move(photo);
    return options;
}
CliOptions listing() {
    CliOptions options;
    options.list_readers = true;
    return options;
}
CliOptions diagnosing() {
    CliOptions options;
    options.diagnose = true;
    return options;
}
// Wait and Watch are two values of one member, so the options cannot hold both at once. The table
// therefore expects "--watch --wait" to be refused instead of letting the later word win.
CliOptions in_mode(Mode mode) {
    CliOptions options;
    options.mode = mode;
    return options;
}
// Starts from watch mode because a photo folder without --watch is a usage error. The order of the
// words does not matter: "--s=a b" followed by "--wat" must give the same options as the usual
// order.
CliOptions watching_into(std::string dir) {
    CliOptions options = in_mode(Mode::Watch);
    options.save_photos = std::move(dir);
    return options;
}
// Meant for valid keys: value() has nothing to return for a list that does not parse. GoogleTest
// builds the table before it runs a test body, so a misspelt key here would not show up as one
// failed case.
FieldSet field_set(const std::string& keys) {
    return parse_field_list(keys).value();
}
// The expected set comes from the same parse_field_list that reads keys for the tool, so these
// rows check that --fields hands its value on, not what a key means. The subset cases in
// CliTest.cpp check the keys against printed records.
CliOptions with_fields(const std::string& keys) {
    CliOptions options;
    options.fields = field_set(keys);
    return options;
}
CliOptions without_photo() {
    CliOptions options;
    options.photo_choice = PhotoChoice::Skip;
    return options;
}

// Adds nothing to the parameter it carries. Its instantiated suite is named Options/ParseArgs,
// which keeps it apart from the plain TEST further down whose suite is just ParseArgs.
class ParseArgs : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseArgs, Parses) {
    // Comparing variants looks at the kind of result first, so a usage error never equals a set of
    // options. For errors the exact wording counts as well.
    EXPECT_EQ(parse_args(GetParam().args), GetParam().expected);
}

// The rows also fix which result wins when several apply. Help beats version, unknown words,
// ambiguity, conflicts and a missing value, though "--help=x" is itself an error. A missing value
// or an ambiguous prefix is reported before unrecognized words, and conflicts between options come
// after a missing value: "--watch --wait --reader" complains about --reader. A separate word that
// starts with a hyphen is not taken as a value, so "--reader -x" fails while "--reader=-x" gives
// "-x". A new option needs rows for its prefixes, since it can make an old one ambiguous, as
// --wait and --watch do for "--wa".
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
        ParseCase{"HelpAsJoinedValue", {"--reader=-h"}, with_reader("-h")},
        ParseCase{"Wait", {"--wait"}, in_mode(Mode::Wait)},
        ParseCase{"WaitPrefix", {"--wai"}, in_mode(Mode::Wait)},
        ParseCase{"Watch", {"--watch"}, in_mode(Mode::Watch)},
        ParseCase{"WatchPrefix", {"--wat"}, in_mode(Mode::Watch)},
        ParseCase{"WatchWithReader",
                  {"--watch", "--reader", "R"},
                  CliOptions{.reader = "R", .mode = Mode::Watch}},
        ParseCase{"WatchWithValue",
                  {"--watch=1"},
                  UsageError{"argument --watch: takes no value (got '1')"}},
        ParseCase{
            "AmbiguousW", {"--w"}, UsageError{"ambiguous option: --w could match --wait, --watch"}},
        ParseCase{"AmbiguousWa",
                  {"--wa"},
                  UsageError{"ambiguous option: --wa could match --wait, --watch"}},
        ParseCase{"AmbiguousJoined",
                  {"--wa=x"},
                  UsageError{"ambiguous option: --wa=x could match --wait, --watch"}},
        ParseCase{"AmbiguityBeforeUnknown",
                  {"--bogus", "--wa"},
                  UsageError{"ambiguous option: --wa could match --wait, --watch"}},
        ParseCase{"HelpWinsOverAmbiguity", {"--wa", "--he"}, HelpRequest{}},
        ParseCase{"SavePhotos", {"--watch", "--save-photos", "out"}, watching_into("out")},
        ParseCase{"SavePhotosPrefixJoined", {"--s=a b", "--wat"}, watching_into("a b")},
        ParseCase{"SavePhotosMissingValue",
                  {"--watch", "--save-photos"},
                  UsageError{"argument --save-photos: expected one argument"}},
        ParseCase{"SavePhotosWithoutWatch",
                  {"--save-photos", "out"},
                  UsageError{"argument --save-photos: not allowed without argument --watch"}},
        ParseCase{"SavePhotosWithWait",
                  {"--wait", "--save-photos", "out"},
                  UsageError{"argument --save-photos: not allowed without argument --watch"}},
        ParseCase{"Fields", {"--fields", "name,nric"}, with_fields("name,nric")},
        ParseCase{"FieldsPrefixJoined", {"--f=socso"}, with_fields("socso")},
        ParseCase{
            "FieldsUnknownKey",
            {"--fields", "name,colour"},
            UsageError{"argument --fields: " + parse_field_list("name,colour").error().message}},
        ParseCase{"FieldsMissingValue",
                  {"--fields"},
                  UsageError{"argument --fields: expected one argument"}},
        ParseCase{"NoPhoto", {"--no-photo"}, without_photo()},
        ParseCase{"NoPhotoPrefix", {"--n"}, without_photo()},
        ParseCase{"NoPhotoWithValue",
                  {"--no-photo=yes"},
                  UsageError{"argument --no-photo: takes no value (got 'yes')"}},
        ParseCase{"Diagnose", {"--diagnose"}, diagnosing()},
        ParseCase{"DiagnosePrefix", {"--d"}, diagnosing()},
        ParseCase{"DiagnoseWithValue",
                  {"--diag=yes"},
                  UsageError{"argument --diagnose: takes no value (got 'yes')"}},
        ParseCase{"PhotoWithWatch",
                  {"--watch", "--photo", "p.jpg"},
                  UsageError{"argument --photo: not allowed with argument --watch"}},
        ParseCase{"PhotoWithNoPhoto",
                  {"--photo=p.jpg", "--no-photo"},
                  UsageError{"argument --photo: not allowed with argument --no-photo"}},
        ParseCase{"WaitWithWatch",
                  {"--watch", "--wait"},
                  UsageError{"argument --wait: not allowed with argument --watch"}},
        ParseCase{"HelpWinsOverConflict", {"--watch", "--wait", "-h"}, HelpRequest{}},
        ParseCase{"Version", {"--version"}, VersionRequest{}},
        ParseCase{"VersionPrefix", {"--v"}, VersionRequest{}},
        ParseCase{"VersionAfterUnknownWords", {"what", "--version"}, VersionRequest{}},
        ParseCase{"HelpWinsOverVersion", {"--version", "-h"}, HelpRequest{}},
        ParseCase{"VersionWithValue",
                  {"--version=1"},
                  UsageError{"argument --version: takes no value (got '1')"}},
        ParseCase{"ConflictAfterOtherErrors",
                  {"--watch", "--wait", "--reader"},
                  UsageError{"argument --reader: expected one argument"}},
        ParseCase{"EverythingOfWatchMode",
                  {"--watch", "--reader=R", "--save-photos", "d", "--fields", "nric", "--no-photo"},
                  CliOptions{.reader = "R",
                             .mode = Mode::Watch,
                             .save_photos = "d",
                             .fields = field_set("nric"),
                             .photo_choice = PhotoChoice::Skip}}),
    [](const auto& info) { return info.param.what; });

// The four options older than the rest keep every abbreviation they had.
TEST(ParseArgs, EveryPrefixOfTheFirstOptionsStillNamesThem) {
    // The two options that take a value. Adding an option that begins with "--r" or "--p" would
    // make the shortest prefix ambiguous and fail here.
    for (const std::string name : {"--reader", "--photo"}) {
        // Length 3 is two hyphens and one letter, the shortest prefix possible, because "--" alone
        // ends the options. For --reader this walks from "--r" to the full eight characters, six
        // prefixes in all.
        for (std::size_t length = 3; length <= name.size(); ++length) {
            const std::string prefix = name.substr(0, length);
            const ParsedArgs parsed = parse_args({prefix, "value"});
            EXPECT_EQ(parsed,
                      ParsedArgs{name == "--reader" ? with_reader("value") : with_photo("value")})
                << prefix;
        }
    }
    // The two that take no value, so the prefix is passed alone; a second word would be reported
    // as unrecognized.
    for (const std::string name : {"--list-readers", "--help"}) {
        for (std::size_t length = 3; length <= name.size(); ++length) {
            const std::string prefix = name.substr(0, length);
            // Both branches are wrapped in ParsedArgs because the conditional operator needs one
            // common type, which HelpRequest and CliOptions do not have.
            EXPECT_EQ(parse_args({prefix}),
                      name == "--help" ? ParsedArgs{HelpRequest{}} : ParsedArgs{listing()})
                << prefix;
        }
    }
}

// Looks for the parts one by one, so a changed column width does not fail it. CliTest.cpp compares
// the full text with what the program prints.
TEST(Help, NamesEveryOptionWithoutThePhotoDefault) {
    const std::string help = help_text("mykad");
    // The help must open with the same usage line that precedes a usage error, for the same
    // program name.
    EXPECT_TRUE(help.starts_with(usage_line("mykad")));
    for (const char* part :
         {"Read a Malaysian MyKad over PC/SC.", "-h, --help", "--version", "--reader READER",
          "Exact PC/SC reader name. Default: first reader.", "--photo PHOTO", "JPEG output path.",
          "--list-readers", "List readers and exit.", "--wait", "--watch", "--save-photos DIR",
          "--fields KEYS", "--no-photo", "--diagnose"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    // The tool saves to photo.jpg when --photo is absent, but the help leaves that name out, and
    // this keeps it out.
    EXPECT_EQ(help.find("photo.jpg"), std::string::npos);
}

// Continuation lines are indented by the length of "usage: ", the program's name and one blank: 7
// + 5 + 1 = 13 columns for mykad.
TEST(Help, UsageLineWrapsUnderTheFirstOption) {
    // The first line stops at 63 characters, since " [--list-readers]" would bring it to 80.
    EXPECT_EQ(usage_line("mykad"),
              "usage: mykad [-h] [--version] [--reader READER] [--photo PHOTO]\n"
              "             [--list-readers] [--wait] [--watch] [--save-photos DIR]\n"
              "             [--fields KEYS] [--no-photo] [--diagnose]\n");
    // The name has 26 characters, so the indent grows to 34 and the same options need four lines.
    // The second line stays whole at 75 characters, while the third is broken at 63 because "
    // [--fields KEYS]" would make it 79. An option is never split from its value's name.
    EXPECT_EQ(usage_line("a-much-longer-program-name"),
              "usage: a-much-longer-program-name [-h] [--version] [--reader READER]\n"
              "                                  [--photo PHOTO] [--list-readers] [--wait]\n"
              "                                  [--watch] [--save-photos DIR]\n"
              "                                  [--fields KEYS] [--no-photo] [--diagnose]\n");
}

}  // namespace
}  // namespace mykad
