// The card's file layouts and field decoders, as pure functions of bytes (and of today's date).

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "card/Decode.h"

namespace mykad {
namespace {

using namespace std::chrono_literals;
using std::chrono::year_month_day;

// Copying through iterators keeps NULs that lie inside the view, and a char such as \xE9 arrives
// as the byte 0xE9 whether or not char is signed. A bare literal becomes a view that stops at its
// first NUL, so test text with NULs in it has to come with its length.
Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

/// A blob of `size` zero bytes with `text` written at `offset`.
struct Blob {
    Bytes bytes;
    explicit Blob(std::size_t size) : bytes(size, 0x00) {}
    // Nothing checks the range: offset plus the length of the text must not pass the size given to
    // the constructor, or the copy writes outside the vector. Bytes that are not written stay zero
    // and so act as filler. Returning the blob itself lets a test lay out a whole file in one
    // chain.
    Blob& put(std::size_t offset, std::string_view text) {
        std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return *this;
    }
};

struct TextCase {
    // Becomes the last part of the test's name, so it has to be unique within the suite and hold
    // just letters and digits.
    const char* what;
    // A std::string, because several inputs hold NULs that a plain C string would end at. Those
    // are built with an explicit length.
    std::string input;
    std::string expected;
};

class TextTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextTest, Decodes) {
    EXPECT_EQ(_text(bytes_of(GetParam().input)), GetParam().expected);
}

// NULs and whitespace count alike: a run of them shrinks to one blank inside the text and vanishes
// at either end. 0x85, 0xA0 and 0x1C to 0x1F belong to the whitespace, while 0x01, 0x1B and 0x7F
// are kept. Bytes from 0x80 up turn from Latin-1 into two UTF-8 bytes: 0xE9 gives 0xC0|3 and
// 0x80|0x29, which is C3 A9. Some literals are split before "B" because a hex escape would
// otherwise take the B as one more digit.
INSTANTIATE_TEST_SUITE_P(
    Text, TextTest,
    testing::Values(TextCase{"NulAndBlankFiller", std::string("ALI\0\0\0   \0", 10), "ALI"},
                    TextCase{"InnerRunsShrink", std::string("ALI \t\0\0 BIN\n\r  ABU", 19),
                             "ALI BIN ABU"},
                    TextCase{"LeadingWhitespaceGoes", std::string("\0\0  \tSITI", 9), "SITI"},
                    TextCase{"Latin1Letter", "JOS\xE9", "JOS\xC3\xA9"},
                    TextCase{"HighLatin1Bytes", "\xC0\xFF", "\xC3\x80\xC3\xBF"},
                    TextCase{"Latin1Whitespace",
                             "A\x85\xA0\x1C\x1D\x1E\x1F\x0B\x0C"
                             "B",
                             "A B"},
                    TextCase{"ControlBytesStay",
                             "A\x01\x08\x0E\x1B\x7F"
                             "B",
                             "A\x01\x08\x0E\x1B\x7F"
                             "B"},
                    TextCase{"C1ControlsStayAsTwoBytes", "A\x80\x84\x86\x9F",
                             "A\xC2\x80\xC2\x84\xC2\x86\xC2\x9F"},
                    TextCase{"OnlyFiller", std::string("\0\0 \0", 4), ""},
                    TextCase{"Empty", "", ""}),
    [](const auto& info) { return info.param.what; });

// Shared by the date and the postcode suites, as both decoders turn bytes into text.
struct BcdCase {
    Bytes input;
    std::string expected;
};

class BcdDateTest : public testing::TestWithParam<BcdCase> {};

TEST_P(BcdDateTest, Decodes) {
    EXPECT_EQ(_bcd_date(GetParam().input), GetParam().expected);
}

// Each half byte is printed as one hex digit and the calendar is not consulted, so 20 00 02 30
// reads "2000-02-30" and 20 0A 1B FC reads "200a-1b-fc". Four zero bytes mean no date and give
// empty text, but a single bit set, as in 00 00 00 01, is printed. Three bytes are too few and
// give empty text as well.
INSTANTIATE_TEST_SUITE_P(Dates, BcdDateTest,
                         testing::Values(BcdCase{{0x19, 0x85, 0x07, 0x21}, "1985-07-21"},
                                         BcdCase{{0x00, 0x00, 0x00, 0x00}, ""},
                                         BcdCase{{0x20, 0x00, 0x02, 0x30}, "2000-02-30"},
                                         BcdCase{{0x20, 0x0A, 0x1B, 0xFC}, "200a-1b-fc"},
                                         BcdCase{{0x00, 0x00, 0x00, 0x01}, "0000-00-01"},
                                         BcdCase{{0x19, 0x85, 0x07}, ""}, BcdCase{{}, ""}));

class BcdPostcodeTest : public testing::TestWithParam<BcdCase> {};

TEST_P(BcdPostcodeTest, Decodes) {
    EXPECT_EQ(_bcd_postcode(GetParam().input), GetParam().expected);
}

// The postcode is the first five half bytes and the sixth is dropped: 12 34 56 gives "12345".
// Unlike a date, three zero bytes are not taken as absent but give "00000". With two bytes the
// result is empty, not a partial number.
INSTANTIATE_TEST_SUITE_P(Postcodes, BcdPostcodeTest,
                         testing::Values(BcdCase{{0x50, 0x48, 0x00}, "50480"},
                                         BcdCase{{0x01, 0x00, 0x00}, "01000"},
                                         BcdCase{{0x00, 0x00, 0x00}, "00000"},
                                         BcdCase{{0x12, 0x34, 0x56}, "12345"},
                                         BcdCase{{0xAB, 0xCD, 0xEF}, "abcde"},
                                         BcdCase{{0x50, 0x48}, ""}, BcdCase{{}, ""}));

struct AgeCase {
    const char* what;
    std::string dob;
    // Passed in rather than read from the clock, so the expected ages hold on whatever day the
    // tests run.
    year_month_day today;
    // Empty when the text names no real date. That has to stay apart from 0, the age of someone
    // born today.
    std::optional<int> expected;
};

class AgeTest : public testing::TestWithParam<AgeCase> {};

TEST_P(AgeTest, CountsWholeYears) {
    EXPECT_EQ(_age_from_dob(GetParam().dob, GetParam().today), GetParam().expected);
}

// The age is the difference of the years, less one while this year's birthday is still to come: on
// 2024-07-20 a birth on 1985-07-21 gives 39 - 1 = 38. The same sum yields negative ages for future
// dates, -1 for tomorrow. Someone born on 29 February turns a year older on 1 March of a common
// year, since 02-28 still comes before 02-29. Year 0000 is refused although <chrono> itself counts
// year 0 as valid.
INSTANTIATE_TEST_SUITE_P(
    Ages, AgeTest,
    testing::Values(AgeCase{"OnTheBirthday", "1985-07-21", 2024y / 7 / 21, 39},
                    AgeCase{"DayBefore", "1985-07-21", 2024y / 7 / 20, 38},
                    AgeCase{"MonthBefore", "1985-07-21", 2024y / 6 / 30, 38},
                    AgeCase{"BornToday", "2024-07-21", 2024y / 7 / 21, 0},
                    AgeCase{"LaterThisYear", "2024-07-22", 2024y / 7 / 21, -1},
                    AgeCase{"YearsAhead", "2030-01-01", 2024y / 7 / 21, -6},
                    AgeCase{"LeapDayOnFeb28OfCommonYear", "2000-02-29", 2023y / 2 / 28, 22},
                    AgeCase{"LeapDayOnMarch1OfCommonYear", "2000-02-29", 2023y / 3 / 1, 23},
                    AgeCase{"LeapDayOnLeapDay", "2000-02-29", 2024y / 2 / 29, 24},
                    AgeCase{"YearOne", "0001-01-01", 2024y / 1 / 1, 2023},
                    AgeCase{"NoSuchDay", "2000-02-30", 2024y / 7 / 21, std::nullopt},
                    AgeCase{"LeapDayInCommonYear", "2001-02-29", 2024y / 7 / 21, std::nullopt},
                    AgeCase{"CenturyNotLeap", "1900-02-29", 2024y / 7 / 21, std::nullopt},
                    AgeCase{"YearZero", "0000-01-01", 2024y / 7 / 21, std::nullopt},
                    AgeCase{"MonthThirteen", "2000-13-01", 2024y / 7 / 21, std::nullopt},
                    AgeCase{"MonthZero", "2000-00-10", 2024y / 7 / 21, std::nullopt},
                    AgeCase{"DayZero", "2000-01-00", 2024y / 7 / 21, std::nullopt},
                    AgeCase{"HexNibble", "200a-01-01", 2024y / 7 / 21, std::nullopt},
                    AgeCase{"Empty", "", 2024y / 7 / 21, std::nullopt},
                    AgeCase{"NotTheDecoderShape", "1985-7-21", 2024y / 7 / 21, std::nullopt}),
    [](const auto& info) { return info.param.what; });

/// Moments and the date they fall on in a zone eight hours ahead of UTC with no summer time (the
/// zone of Malaysia), where the local date and the UTC date differ for eight hours a day.
struct LocalDateCase {
    const char* what;
    std::time_t when;
    year_month_day expected;
};

class LocalDateTest : public testing::TestWithParam<LocalDateCase> {
  protected:
    // POSIX counts the offset westwards, so "MYT-8" is eight hours ahead of UTC. The C library has
    // to be told to read TZ again, or it may go on using the zone it knew before. The setting
    // holds for the whole process, not for this one test.
    void SetUp() override {
#if defined(_WIN32)
        _putenv_s("TZ", "MYT-8");
        _tzset();
#else
        // The 1 lets the call replace a TZ that the environment already carries. With 0 the
        // outcome would depend on the machine's own zone.
        setenv("TZ", "MYT-8", 1);
        tzset();
#endif
    }
};

TEST_P(LocalDateTest, TakesTheLocalCalendarDate) {
    EXPECT_EQ(local_date(GetParam().when), GetParam().expected);
}

// The moments sit on the edges where the two calendars part. 1721577600 is 16:00 UTC on 21 July
// 2024, and eight hours more make it midnight on the 22nd; one second less is still the 21st.
// 951753600 is 16:00 UTC on 28 February 2000, already the leap day locally. A decoder that took
// the UTC date would fail on these but pass the epoch case.
INSTANTIATE_TEST_SUITE_P(
    Moments, LocalDateTest,
    testing::Values(LocalDateCase{"LocalMidnightIsUtcAfternoon", 1721577600, 2024y / 7 / 22},
                    LocalDateCase{"SecondBeforeLocalMidnight", 1721577599, 2024y / 7 / 21},
                    LocalDateCase{"LeapDayStartsTheDayBeforeInUtc", 951753600, 2000y / 2 / 29},
                    LocalDateCase{"NewYearStartsInUtcOldYear", 1704038400, 2024y / 1 / 1},
                    LocalDateCase{"Epoch", 0, 1970y / 1 / 1}),
    [](const auto& info) { return info.param.what; });

TEST(AgeToday, CountsUpToACurrentDate) {
    // Whatever today is, it is later than this program was written: 2026-12-15.
    EXPECT_GE(_age_from_dob("2000-12-15"), 26);
    // In 2026 the difference is 2026 - 1 = 2025, with the birthday on the first day of the year
    // already reached. As a lower bound it keeps holding in later years, where an exact value
    // would not.
    EXPECT_GE(_age_from_dob("0001-01-01"), 2025);
    EXPECT_FALSE(_age_from_dob("2000-02-30").has_value());
}

struct GenderCase {
    Bytes input;
    std::string expected;
};

class GenderTest : public testing::TestWithParam<GenderCase> {};

TEST_P(GenderTest, Labels) {
    EXPECT_EQ(_gender_label(GetParam().input), GetParam().expected);
}

// The byte goes through the same kind of clean-up as text: NUL, blank, 0xA0 and no byte at all
// leave nothing, which is labelled "Unknown". A letter other than 'L' and 'P' is passed on as it
// stands, in UTF-8, so 0xC9 comes out as C3 89. Case counts, so 'l' is not "Male".
INSTANTIATE_TEST_SUITE_P(Genders, GenderTest,
                         testing::Values(GenderCase{{'L'}, "Male"}, GenderCase{{'P'}, "Female"},
                                         GenderCase{{0x00}, "Unknown"},
                                         GenderCase{{' '}, "Unknown"},
                                         GenderCase{{0xA0}, "Unknown"}, GenderCase{{}, "Unknown"},
                                         GenderCase{{'X'}, "X"}, GenderCase{{'l'}, "l"},
                                         GenderCase{{0xC9}, "\xC3\x89"}));

struct JpegCase {
    const char* what;
    Bytes input;
    Bytes expected;
};

class JpegTest : public testing::TestWithParam<JpegCase> {};

TEST_P(JpegTest, Extracts) {
    EXPECT_EQ(_extract_jpeg(GetParam().input), GetParam().expected);
}

// The picture runs from the start marker FF D8 to the last end marker FF D9 after it. Stopping at
// the first end marker would cut off data when one occurs inside. If no end marker follows the
// start, everything up to the end is kept; without a start marker the result is empty. In FF FF D8
// the search must try again at the second FF, or it would step over the marker.
INSTANTIATE_TEST_SUITE_P(
    Jpegs, JpegTest,
    testing::Values(JpegCase{"WrappedInFiller",
                             {0x00, 0x00, 0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9, 0x00, 0xFF},
                             {0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9}},
                    JpegCase{"EndMarkerInsideKeepsGoingToTheLast",
                             {0xFF, 0xD8, 0xFF, 0xD9, 0x05, 0xFF, 0xD9, 0x00},
                             {0xFF, 0xD8, 0xFF, 0xD9, 0x05, 0xFF, 0xD9}},
                    JpegCase{"CutShort", {0x00, 0xFF, 0xD8, 0x01, 0x02}, {0xFF, 0xD8, 0x01, 0x02}},
                    JpegCase{"EndMarkerOnlyBeforeStart",
                             {0xFF, 0xD9, 0x00, 0xFF, 0xD8, 0x01},
                             {0xFF, 0xD8, 0x01}},
                    JpegCase{"StartAfterAnFFByte",
                             {0xFF, 0xFF, 0xD8, 0x07, 0xFF, 0xD9},
                             {0xFF, 0xD8, 0x07, 0xFF, 0xD9}},
                    JpegCase{"Zeros", Bytes(4000, 0x00), {}},
                    JpegCase{"NoStartMarker", {0x01, 0xFF, 0xD9}, {}}, JpegCase{"Empty", {}, {}}),
    [](const auto& info) { return info.param.what; });

TEST(ParsePersonal, DecodesEveryFieldAtItsOffset) {
    // 421 bytes is the full length of the layout: the last piece starts at 379 and is 42 bytes
    // wide. The tail there belongs to no field, and the religion slice ends just before it at 368
    // + 11 = 379. One byte more would turn "ISLAM" into "ISLAM I".
    Blob blob(421);
    blob.put(0, "SITI NURHALIZA BINTI TARUDIN")
        .put(150, "SITI NURHALIZA")
        .put(230, "SITI")
        .put(270, "790111015422")
        .put(283, "P")
        .put(284, "A1234567")
        .put(292, "\x19\x79\x01\x11")
        .put(296, "KUALA LIPIS")
        .put(321, "\x20\x10\x05\x03")
        .put(325, "WARGANEGARA")
        .put(343, "MELAYU")
        .put(368, "ISLAM")
        .put(379, "IGNORED TAIL");
    MyKadData expected;
    expected.name = "SITI NURHALIZA BINTI TARUDIN";
    expected.gmpc_name = "SITI NURHALIZA";
    expected.kpt_name = "SITI";
    expected.nric = "790111015422";
    expected.gender = "Female";
    expected.old_ic = "A1234567";
    expected.dob = "1979-01-11";
    // 2024 - 1979 = 45, with nothing taken off because 11 January is past by 21 July.
    expected.age = 45;
    expected.birth_place = "KUALA LIPIS";
    expected.date_issued = "2010-05-03";
    expected.citizenship = "WARGANEGARA";
    expected.race = "MELAYU";
    expected.religion = "ISLAM";
    // Comparing whole records also shows that the address, photo and other fields outside this
    // file keep their default values.
    EXPECT_EQ(parse_personal(blob.bytes, 2024y / 7 / 21), expected);
}

TEST(ParsePersonal, FieldsDoNotRunIntoTheirNeighbours) {
    // Each field filled to its full width: a slice one byte too long would pull in the next one.
    Blob blob(421);
    // Neighbours get different letters, so a wrong offset or width shows up as a foreign letter or
    // a wrong count. With no filler left, the clean-up of blanks cannot hide a slice that is too
    // long.
    blob.put(0, std::string(150, 'A'))
        .put(150, std::string(80, 'B'))
        .put(230, std::string(40, 'C'))
        .put(270, std::string(13, 'D'))
        .put(283, "L")
        .put(284, std::string(8, 'E'))
        .put(292, "\x19\x85\x07\x21")
        .put(296, std::string(25, 'F'))
        .put(321, "\x20\x01\x02\x03")
        .put(325, std::string(18, 'G'))
        .put(343, std::string(25, 'H'))
        .put(368, std::string(11, 'I'))
        .put(379, std::string(42, 'J'));
    const MyKadData personal = parse_personal(blob.bytes, 2024y / 7 / 21);
    EXPECT_EQ(personal.name, std::string(150, 'A'));
    EXPECT_EQ(personal.gmpc_name, std::string(80, 'B'));
    EXPECT_EQ(personal.kpt_name, std::string(40, 'C'));
    // The slice is 13 bytes wide although the number in the test above has 12 digits. The
    // thirteenth byte is kept when it holds text; there it was a zero and was trimmed away.
    EXPECT_EQ(personal.nric, std::string(13, 'D'));
    EXPECT_EQ(personal.gender, "Male");
    EXPECT_EQ(personal.old_ic, std::string(8, 'E'));
    EXPECT_EQ(personal.dob, "1985-07-21");
    EXPECT_EQ(personal.age, 39);
    EXPECT_EQ(personal.birth_place, std::string(25, 'F'));
    EXPECT_EQ(personal.date_issued, "2001-02-03");
    EXPECT_EQ(personal.citizenship, std::string(18, 'G'));
    EXPECT_EQ(personal.race, std::string(25, 'H'));
    EXPECT_EQ(personal.religion, std::string(11, 'I'));
}

TEST(ParsePersonal, ShortBlobGivesEmptyFields) {
    // The blob ends inside the name, whose slice is 150 bytes wide. The 100 bytes that are there
    // still form the name, and the fields that start past the end come out empty instead of
    // failing.
    Blob blob(100);
    blob.put(0, std::string(100, 'N'));
    MyKadData expected;
    expected.name = std::string(100, 'N');
    expected.gmpc_name = "";
    expected.kpt_name = "";
    expected.nric = "";
    expected.gender = "Unknown";
    expected.old_ic = "";
    expected.dob = "";
    expected.age = std::nullopt;
    expected.birth_place = "";
    expected.date_issued = "";
    expected.citizenship = "";
    expected.race = "";
    expected.religion = "";
    EXPECT_EQ(parse_personal(blob.bytes, 2024y / 7 / 21), expected);
    // An empty file does not parse to a default record: the gender decoder puts "Unknown" where
    // there is no byte. That label is the one difference between the two.
    MyKadData nothing;
    nothing.gender = "Unknown";
    EXPECT_EQ(parse_personal(Bytes{}, 2024y / 7 / 21), nothing);
}

TEST(ParsePersonal, DateCutShortIsEmpty) {
    // The blob ends inside the date of birth: three of its four bytes are there.
    Blob blob(295);
    // The date starts at 292, so a blob of 295 bytes holds three bytes of it. Text fields keep
    // what is left of them, but a date needs its four bytes or gives nothing, and without a date
    // there is no age. The gender at 283 is complete and is decoded as usual.
    blob.put(283, "L").put(292, "\x19\x85\x07");
    const MyKadData personal = parse_personal(blob.bytes, 2024y / 7 / 21);
    EXPECT_EQ(personal.gender, "Male");
    EXPECT_EQ(personal.dob, "");
    EXPECT_EQ(personal.age, std::nullopt);
}

TEST(ParsePersonal, AgeFollowsTheDecodedDate) {
    Blob zeros(421);
    EXPECT_EQ(parse_personal(zeros.bytes, 2024y / 7 / 21).dob, "");
    EXPECT_EQ(parse_personal(zeros.bytes, 2024y / 7 / 21).age, std::nullopt);
    Blob feb30(421);
    // The length is spelled out because a bare literal would end at its second byte, \x00. Then
    // just 0x20 would be written and the date would read "2000-00-00".
    feb30.put(292, std::string_view("\x20\x00\x02\x30", 4));
    // The text shows what the card holds even when there is no such day, while the age, which
    // needs a real date, stays empty.
    EXPECT_EQ(parse_personal(feb30.bytes, 2024y / 7 / 21).dob, "2000-02-30");
    EXPECT_EQ(parse_personal(feb30.bytes, 2024y / 7 / 21).age, std::nullopt);
}

TEST(ParseAddress, DecodesEveryFieldAtItsOffset) {
    Blob blob(148);
    // The postcode literal ends at its \x00, so two bytes are written and the third is the blob's
    // own zero. The literal with \xC9 is split because D and E are hex digits and would be read as
    // part of the escape. The third address line and the state fill their 30 bytes, so a slice
    // that is too long shows at the postcode or the end of the file.
    blob.put(0, "NO 12, JALAN MAWAR")
        .put(30,
             "TAMAN \xC9"
             "DEN")
        .put(60, std::string(30, 'Z'))
        .put(90, "\x50\x48\x00")
        .put(93, "KUALA LUMPUR")
        .put(118, std::string(30, 'W'));
    MyKadData expected;
    expected.address1 = "NO 12, JALAN MAWAR";
    expected.address2 =
        "TAMAN \xC3\x89"
        "DEN";
    expected.address3 = std::string(30, 'Z');
    expected.postcode = "50480";
    expected.city = "KUALA LUMPUR";
    expected.state = std::string(30, 'W');
    EXPECT_EQ(parse_address(blob.bytes), expected);
}

TEST(ParseAddress, ShortBlobGivesEmptyFields) {
    // 92 bytes cut the postcode after two of its three bytes, which leaves it empty. The fields
    // behind it have no bytes at all.
    Blob blob(92);
    blob.put(0, "LINE ONE").put(90, "\x50\x48");
    MyKadData line_one;
    line_one.address1 = "LINE ONE";
    EXPECT_EQ(parse_address(blob.bytes), line_one);
    EXPECT_EQ(parse_address(Bytes{}), MyKadData{});
}

TEST(DecodeFile, SetsOnlyTheFieldsOfItsFile) {
    MyKadData record;
    record.name = "KEPT";
    record.age = 7;
    record.socso = "KEPT TOO";
    Blob address(148);
    address.put(0, "NO 1").put(93, "IPOH");
    // The decoder writes into the record it is given, so several files can be gathered in one
    // record by calling it once for each.
    decode_file(JpnFile::Address, address.bytes, record, 2024y / 7 / 21);
    MyKadData expected;
    expected.name = "KEPT";
    expected.age = 7;
    expected.socso = "KEPT TOO";
    expected.address1 = "NO 1";
    // The test wrote nothing at 90 to 92, and three zero bytes read as the postcode "00000".
    expected.postcode = "00000";
    expected.city = "IPOH";
    EXPECT_EQ(record, expected);
}

TEST(DecodeFile, SocsoAndLocalityAreTakenWhole) {
    // A card that sends more than the nine or ten bytes asked for keeps them in the text.
    MyKadData record;
    decode_file(JpnFile::Socso, bytes_of("S12345678  TAIL"), record, 2024y / 7 / 21);
    // The view gets its length, 6 + 4 + 1 + 6 = 17, or it would end at the first NUL and lose
    // "PERLIS". The four NULs and the blank then shrink to one blank.
    decode_file(JpnFile::Locality, bytes_of(std::string_view("BESERI\0\0\0\0 PERLIS", 17)), record,
                2024y / 7 / 21);
    EXPECT_EQ(record.socso, "S12345678 TAIL");
    EXPECT_EQ(record.locality, "BESERI PERLIS");
}

TEST(DecodeFile, PhotoFileSetsThePhoto) {
    MyKadData record;
    decode_file(JpnFile::Photo, Bytes{0x00, 0xFF, 0xD8, 0x01, 0xFF, 0xD9, 0x00}, record,
                2024y / 7 / 21);
    // The outer parentheses are needed because the preprocessor does not see braces as grouping,
    // and the commas would split the list into extra macro arguments.
    EXPECT_EQ(record.photo_jpeg, (Bytes{0xFF, 0xD8, 0x01, 0xFF, 0xD9}));
    EXPECT_EQ(record.name, "");
}

}  // namespace
}  // namespace mykad
