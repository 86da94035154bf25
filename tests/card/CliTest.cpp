// The command-line tool: its option parser, the JSON it prints, and the whole program run as a
// child process against the virtual card.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/Cli.h"

namespace mykad {
namespace {

struct ParseCase {
    const char* what;
    std::vector<std::string> args;
    ParsedArgs expected;
};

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

class ParseArgs : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseArgs, Parses) {
    EXPECT_EQ(parse_args(GetParam().args), GetParam().expected);
}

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
        ParseCase{"HelpAsJoinedValue", {"--reader=-h"}, with_reader("-h")}),
    [](const auto& info) { return info.param.what; });

TEST(Help, NamesTheOptionsWithoutThePhotoDefault) {
    const std::string help = help_text("mykad");
    EXPECT_TRUE(help.starts_with(usage_line("mykad")));
    for (const char* part : {"Read a Malaysian MyKad over PC/SC.", "-h, --help", "--reader READER",
                             "Exact PC/SC reader name. Default: first reader.", "--photo PHOTO",
                             "JPEG output path.", "--list-readers", "List readers and exit."}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(help.find("photo.jpg"), std::string::npos);
}

MyKadData golden_record() {
    return MyKadData{
        .name = "JOS\xC3\x89 ANAK LUIS",
        .gmpc_name =
            "A\x01"
            "B\x1F"
            "C\x7F"
            "D\xC2\x80"
            "E\xC2\x9F",
        .kpt_name = "SAY \"HI\" C:\\",
        .nric = "\b\f\n\r\t",
        .gender = "Male",
        .old_ic = "\x1B\x0B",
        .dob = "1985-07-21",
        .age = 39,
        .birth_place = "\xC3\xA0 \xC3\xBF",
        .date_issued = "2005-01-02",
        .citizenship = "WARGANEGARA",
        .race = "MELAYU",
        .religion = "ISLAM",
        .address1 = "1 JALAN SATU",
        .address2 = "",
        .address3 = "",
        .postcode = "01000",
        .city = "KUALA LUMPUR",
        .state = "W. PERSEKUTUAN",
        .socso = "",
        .locality = "KL",
        .photo_jpeg = {0xFF, 0xD8, 0xFF, 0xD9},
    };
}

TEST(RecordJson, MatchesTheGoldenText) {
    const std::string expected =
        "{\n"
        "  \"name\": \"JOS\xC3\x89 ANAK LUIS\",\n"
        "  \"gmpc_name\": \"A\\u0001B\\u001fC\x7F"
        "D\xC2\x80"
        "E\xC2\x9F\",\n"
        "  \"kpt_name\": \"SAY \\\"HI\\\" C:\\\\\",\n"
        "  \"nric\": \"\\b\\f\\n\\r\\t\",\n"
        "  \"gender\": \"Male\",\n"
        "  \"old_ic\": \"\\u001b\\u000b\",\n"
        "  \"dob\": \"1985-07-21\",\n"
        "  \"age\": 39,\n"
        "  \"birth_place\": \"\xC3\xA0 \xC3\xBF\",\n"
        "  \"date_issued\": \"2005-01-02\",\n"
        "  \"citizenship\": \"WARGANEGARA\",\n"
        "  \"race\": \"MELAYU\",\n"
        "  \"religion\": \"ISLAM\",\n"
        "  \"address1\": \"1 JALAN SATU\",\n"
        "  \"address2\": \"\",\n"
        "  \"address3\": \"\",\n"
        "  \"postcode\": \"01000\",\n"
        "  \"city\": \"KUALA LUMPUR\",\n"
        "  \"state\": \"W. PERSEKUTUAN\",\n"
        "  \"socso\": \"\",\n"
        "  \"locality\": \"KL\"\n"
        "}\n";
    EXPECT_EQ(record_json(golden_record()), expected);
}

TEST(RecordJson, AgeNoneIsNull) {
    MyKadData data = golden_record();
    data.age.reset();
    EXPECT_NE(record_json(data).find("\n  \"age\": null,\n"), std::string::npos);
}

}  // namespace
}  // namespace mykad
