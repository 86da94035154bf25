// The record as JSON text: keys, order, escapes byte for byte, both layouts, field subsets.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "card/RecordJson.h"

namespace mykad {
namespace {

// Compares what record_json writes with whole expected strings, so a changed blank, comma, key
// order or escape fails a test. Most tests start from golden_record, which returns a fresh value
// they can alter without affecting each other. The Escapes suite instead puts one text at a time
// into the name of an otherwise default record, checks the raw output in both layouts, then parses
// it back to show that the value survived.
MyKadData golden_record() {
    // The adjacent literals must stay split: a \x escape takes in all hex digits that follow, so
    // "\x01B" would be one escape rather than byte 0x01 and the letter B.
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
        "  \"gmpc_name\": \"A\\u0001B\\u001fC\\u007fD\\u0080E\\u009f\",\n"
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
    // The line break and indent before the key and the comma after the value pin down the whole
    // line, so a quoted "null" or a dropped key would fail.
    EXPECT_NE(record_json(data).find("\n  \"age\": null,\n"), std::string::npos);
}

// One row of the suite; `what` becomes part of the test's name, so it must be unique and made of
// letters and digits.
struct EscapeCase {
    const char* what;
    std::string text;     // as the record holds it, UTF-8
    std::string escaped;  // between the quotes of the JSON string
};

class Escapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, AreWrittenByteForByte) {
    MyKadData data;
    data.name = GetParam().text;
    const std::string indented = record_json(data);
    const std::string compact = record_json(data, FieldSet::all(), JsonStyle::Compact);
    const std::string member = "\"name\": \"" + GetParam().escaped + "\",\n";
    EXPECT_NE(indented.find("  " + member), std::string::npos) << indented;
    // This holds only while name is the first member written, and the comma needs another member
    // after it.
    EXPECT_TRUE(compact.starts_with("{\"name\":\"" + GetParam().escaped + "\",")) << compact;
    // The escapes change how the text is written, never what a parser reads back.
    EXPECT_EQ(nlohmann::json::parse(indented)["name"], GetParam().text);
    EXPECT_EQ(nlohmann::json::parse(compact)["name"], GetParam().text);
}

// The rows sit on both sides of the C1 range: C2 80 to C2 9F is escaped, C2 A0 stays raw. C3 89
// and E2 82 AC contain bytes between 80 and 9F as well, so an escape chosen by single bytes
// instead of whole characters would break those rows.
INSTANTIATE_TEST_SUITE_P(
    RecordJson, Escapes,
    testing::Values(
        EscapeCase{"Delete", "A\x7F", "A\\u007f"}, EscapeCase{"FirstC1", "\xC2\x80", "\\u0080"},
        // CSI then "2J": an 8-bit terminal would clear its screen.
        EscapeCase{"Csi",
                   "\xC2\x9B"
                   "2J",
                   "\\u009b2J"},
        EscapeCase{"LastC1", "\xC2\x9F", "\\u009f"},
        EscapeCase{"C1BetweenLetters", "\xC3\x89\xC2\x85\xC3\xA9", "\xC3\x89\\u0085\xC3\xA9"},
        EscapeCase{"NoBreakSpaceStaysRaw",
                   "A\xC2\xA0"
                   "B",
                   "A\xC2\xA0"
                   "B"},
        EscapeCase{"LatinLettersStayRaw", "\xC2\xBF\xC3\x80\xC3\xBF", "\xC2\xBF\xC3\x80\xC3\xBF"},
        EscapeCase{"BeyondLatin1StaysRaw", "\xE2\x82\xAC\xF0\x9F\x98\x80",
                   "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        EscapeCase{"C0AsBefore", "\x01\x1F\t\"\\", "\\u0001\\u001f\\t\\\"\\\\"}),
    [](const auto& info) { return info.param.what; });

TEST(RecordJson, CompactIsOneLineWithoutBlanksBetweenTokens) {
    MyKadData data = golden_record();
    // Plain values replace the ones needing escapes, so this test is about layout alone. Blanks
    // inside values remain, and no newline follows the closing brace.
    data.name = "ALI BIN ABU";
    data.gmpc_name = "ALI";
    data.kpt_name = "ALI ABU";
    data.nric = "850721145678";
    data.old_ic = "";
    data.birth_place = "JOHOR";
    data.age.reset();
    EXPECT_EQ(record_json(data, FieldSet::all(), JsonStyle::Compact),
              "{\"name\":\"ALI BIN ABU\",\"gmpc_name\":\"ALI\",\"kpt_name\":\"ALI ABU\","
              "\"nric\":\"850721145678\",\"gender\":\"Male\",\"old_ic\":\"\","
              "\"dob\":\"1985-07-21\",\"age\":null,\"birth_place\":\"JOHOR\","
              "\"date_issued\":\"2005-01-02\",\"citizenship\":\"WARGANEGARA\","
              "\"race\":\"MELAYU\",\"religion\":\"ISLAM\",\"address1\":\"1 JALAN SATU\","
              "\"address2\":\"\",\"address3\":\"\",\"postcode\":\"01000\","
              "\"city\":\"KUALA LUMPUR\",\"state\":\"W. PERSEKUTUAN\",\"socso\":\"\","
              "\"locality\":\"KL\"}");
}

TEST(RecordJson, CompactCarriesTheSameMembersAsIndented) {
    const MyKadData data = golden_record();
    // ordered_json keeps members in the order parsed and compares them in that order; plain json
    // would sort the keys and hide a difference.
    EXPECT_EQ(nlohmann::ordered_json::parse(record_json(data, FieldSet::all(), JsonStyle::Compact)),
              nlohmann::ordered_json::parse(record_json(data)));
}

TEST(RecordJson, OnlyTheAskedFieldsInRecordOrder) {
    FieldSet fields;
    // Inserted as locality, age, name but expected as name, age, locality, so insertion order has
    // no effect. The last chosen member takes no comma, even when fields after it in the record
    // are left out.
    fields.insert(*find_field("locality"));
    fields.insert(*find_field("age"));
    fields.insert(*find_field("name"));
    const MyKadData data = golden_record();
    EXPECT_EQ(record_json(data, fields),
              "{\n"
              "  \"name\": \"JOS\xC3\x89 ANAK LUIS\",\n"
              "  \"age\": 39,\n"
              "  \"locality\": \"KL\"\n"
              "}\n");
    EXPECT_EQ(record_json(data, fields, JsonStyle::Compact),
              "{\"name\":\"JOS\xC3\x89 ANAK LUIS\",\"age\":39,\"locality\":\"KL\"}");
    EXPECT_EQ(record_json(data, FieldSet{}, JsonStyle::Compact), "{}");
}

}  // namespace
}  // namespace mykad
