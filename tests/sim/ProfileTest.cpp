// Profiles: how readable holder data becomes the bytes of the card's JPN files, and how profile
// files are read.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>

#include "sim/Profile.h"

namespace {

using sim::Bytes;
using sim::Padding;
using sim::Profile;
using sim::ProfileError;

// Copies byte for byte without converting any encoding, so text for the card has to be given in
// Latin-1 already.
Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The text should be no longer than the width, since resize() would cut it silently.
Bytes padded(std::string_view text, std::size_t width, std::uint8_t filler) {
    Bytes out = bytes(text);
    out.resize(width, filler);
    return out;
}

// `count` bytes of JPN file `file` from content offset `offset` (after the 3 header bytes).
Bytes field_bytes(const Profile& profile, int file, std::size_t offset, std::size_t count) {
    // The files are built anew on each call, so a test may change the profile between two calls. A
    // refused profile throws ProfileError from here, and offset plus count must stay within the
    // file.
    const Bytes content = sim::jpn_files(profile).at(file);
    return Bytes(content.begin() + 3 + static_cast<long>(offset),
                 content.begin() + 3 + static_cast<long>(offset + count));
}

// A throwaway folder for one test's files.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sim-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why it gets the string's own writable
        // buffer.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    // A copy would share the folder, and whichever object died first would delete it under the
    // other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path write(const std::string& name, std::string_view content) const {
        // The stream is a temporary, closed at the end of this statement, so the content is
        // written before the path is returned. Writing the same name again replaces the file, and
        // binary mode keeps photo bytes as they are.
        std::ofstream(path_ / name, std::ios::binary) << content;
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

struct Placement {
    std::string field;
    std::string value;
    int file;
    // Counted from the end of the 3-byte header, as in field_bytes().
    std::size_t offset;
    // Covers the full width of the field, padding included. The test for spilling takes the
    // field's width from its size.
    Bytes expected;
};

// Where each field lands and how it is encoded, written out from the card's layout.
const Placement PLACEMENTS[] = {
    {"name", "SITI", 1, 0, padded("SITI", 150, ' ')},
    {"gmpc_name", "SITI", 1, 150, padded("SITI", 80, ' ')},
    {"kpt_name", "SITI", 1, 230, padded("SITI", 40, ' ')},
    {"nric", "850721145123", 1, 270, padded("850721145123", 13, 0)},
    {"gender", "P", 1, 283, bytes("P")},
    {"old_ic", "A4821937", 1, 284, bytes("A4821937")},
    {"dob", "1985-07-21", 1, 292, {0x19, 0x85, 0x07, 0x21}},
    {"birth_place", "JOHOR", 1, 296, padded("JOHOR", 25, 0)},
    {"date_issued", "2015-03-02", 1, 321, {0x20, 0x15, 0x03, 0x02}},
    {"citizenship", "WARGANEGARA", 1, 325, padded("WARGANEGARA", 18, 0)},
    {"race", "CINA", 1, 343, padded("CINA", 25, 0)},
    {"religion", "BUDDHA", 1, 368, padded("BUDDHA", 11, 0)},
    {"address1", "NO 1", 4, 0, padded("NO 1", 30, ' ')},
    {"address2", "CAF\xC3\x89", 4, 30, padded("CAF\xC9", 30, ' ')},
    {"address3", "TAMAN", 4, 60, padded("TAMAN", 30, ' ')},
    {"postcode", "01000", 4, 90, {0x01, 0x00, 0x00}},
    {"city", "KANGAR", 4, 93, padded("KANGAR", 25, ' ')},
    {"state", "PERLIS", 4, 118, padded("PERLIS", 30, 0)},
    {"socso", "PK0451278", 5, 0, bytes("PK0451278")},
    {"locality", "ARAU", 6, 0, padded("ARAU", 10, ' ')},
};

TEST(Profile, EachFieldLandsAtItsPlaceEncodedAsTheCardStoresIt) {
    for (const Placement& p : PLACEMENTS) {
        // Each profile sets a single field, given as UTF-8 JSON text. Dates and postcodes put two
        // digits in a byte, and the five digits of a postcode are filled up with a 0: "01000"
        // becomes 01 00 00.
        const Profile profile =
            sim::parse_profile("{\"" + p.field + "\": \"" + p.value + "\"}", {});
        EXPECT_EQ(field_bytes(profile, p.file, p.offset, p.expected.size()), p.expected) << p.field;
    }
}

TEST(Profile, FieldsDoNotSpillIntoTheirNeighbours) {
    // Every field filled to its width with 'X' (or its maximum encoding) must leave all other
    // bytes of an otherwise empty card as they were.
    const sim::JpnFiles empty = sim::jpn_files(Profile{});
    for (const Placement& p : PLACEMENTS) {
        Profile profile;
        // Raw bytes skip the text, date and postcode encoding, so one filler value, 0x58, works
        // for every kind of field.
        profile.raw[p.field] = Bytes(p.expected.size(), 0x58);
        const sim::JpnFiles files = sim::jpn_files(profile);
        for (const auto& [file, content] : files) {
            for (std::size_t i = 0; i < content.size(); ++i) {
                // Here i counts from the start of the file, so the header's 3 bytes are added. For
                // nric, at offset 270 and 13 wide, the bytes 273 to 285 are inside.
                const bool inside =
                    file == p.file && i >= 3 + p.offset && i < 3 + p.offset + p.expected.size();
                // Inside the field each byte must be the filler, outside it must equal the empty
                // card's. Stopping at the first wrong byte keeps it to one failure per file.
                if (inside ? content[i] != 0x58 : content[i] != empty.at(file)[i]) {
                    ADD_FAILURE() << p.field << " wrong at file " << file << " byte " << i;
                    break;
                }
            }
        }
    }
}

TEST(Profile, FilesHaveTheirLengthsBehindAThreeByteHeader) {
    const sim::JpnFiles files = sim::jpn_files(Profile{});
    const std::map<int, std::size_t> lengths = {{1, 421}, {2, 4000}, {4, 148}, {5, 9}, {6, 10}};
    // Comparing the number of files as well catches an extra one, which the loop over the expected
    // files would miss.
    ASSERT_EQ(files.size(), lengths.size());
    for (const auto& [file, length] : lengths) {
        ASSERT_TRUE(files.contains(file)) << file;
        EXPECT_EQ(files.at(file).size(), 3 + length) << file;
    }
}

TEST(Profile, AKeyThatIsNoStoredFieldIsRefusedByName) {
    // Fields are held by key, so a mistyped key or the computed age must not vanish silently.
    for (const std::string key : {"nmae", "age", "photo", ""}) {
        // The key goes straight into the map, past the JSON parser, so it is jpn_files() that has
        // to refuse it. Even "photo" is refused here, because the photo has its own member in
        // Profile.
        Profile profile;
        profile.fields[key] = "1";
        try {
            sim::jpn_files(profile);
            ADD_FAILURE() << "accepted \"" << key << '"';
        } catch (const ProfileError& e) {
            // The key is looked for with its quotes, so the empty key has to appear as "" in the
            // message.
            EXPECT_NE(std::string(e.what()).find('"' + key + '"'), std::string::npos) << e.what();
        }
    }
}

TEST(Profile, PaddingDefaultsMixBlanksAndNulsAndCanBeChosen) {
    Profile profile;
    profile.fields["name"] = "ALI";
    profile.fields["nric"] = "1";
    EXPECT_EQ(field_bytes(profile, 1, 0, 150), padded("ALI", 150, ' '));
    EXPECT_EQ(field_bytes(profile, 1, 270, 13), padded("1", 13, 0));
    // Both defaults are turned round: name goes from blanks to NULs and nric from NULs to blanks.
    // The text itself does not change.
    profile.padding = {{"name", Padding::Nul}, {"nric", Padding::Blank}};
    EXPECT_EQ(field_bytes(profile, 1, 0, 150), padded("ALI", 150, 0));
    EXPECT_EQ(field_bytes(profile, 1, 270, 13), padded("1", 13, ' '));
}

TEST(Profile, TextBecomesLatin1OrIsRefused) {
    struct Case {
        std::string utf8;
        // Characters up to U+00FF become one byte each. Anything above, and any malformed UTF-8,
        // must be refused and not replaced by a substitute.
        std::optional<Bytes> latin1;  // none: refused
    };
    const Case cases[] = {
        {"\xC3\xA9", Bytes{0xE9}},           // é
        {"\xC3\xBF", Bytes{0xFF}},           // ÿ, the last Latin-1 character
        {"\xC2\xA0", Bytes{0xA0}},           // no-break space
        {"\xC4\x80", std::nullopt},          // Ā, U+0100
        {"\xE4\xB8\xAD", std::nullopt},      // 中
        {"\xF0\x9F\x98\x80", std::nullopt},  // an emoji
        {"\xC3", std::nullopt},              // cut short
        {"\xA9", std::nullopt},              // a lone continuation byte
        {"\xC0\xAF", std::nullopt},          // overlong '/'
        {"\xE0\x80\xC1", std::nullopt},      // bad continuation
        {"\xE0\x81\x81", std::nullopt},      // overlong 'A' in three bytes
    };
    for (const Case& c : cases) {
        Profile profile;
        profile.fields["city"] = c.utf8;
        if (c.latin1) {
            // City starts at offset 93 of file 4. Only as many bytes as the character needs are
            // compared, so the padding plays no part.
            EXPECT_EQ(field_bytes(profile, 4, 93, c.latin1->size()), *c.latin1) << c.utf8;
        } else {
            EXPECT_THROW(sim::jpn_files(profile), ProfileError) << c.utf8;
        }
    }
}

TEST(Profile, RefusalNamesTheFieldAndTheCharacter) {
    Profile profile;
    profile.fields["address3"] = "JALAN \xE4\xB8\xAD";
    try {
        sim::jpn_files(profile);
        FAIL() << "not refused";
    } catch (const ProfileError& e) {
        EXPECT_NE(std::string(e.what()).find("address3"), std::string::npos) << e.what();
        // E4 B8 AD carries the bits 4, 38 and 2D, which join to 0x4E2D: the message gives the
        // character's number, not its UTF-8 bytes.
        EXPECT_NE(std::string(e.what()).find("U+4E2D"), std::string::npos) << e.what();
    }
}

TEST(Profile, ValuesLongerThanTheirFieldAreRefused) {
    struct Case {
        std::string field;
        std::string value;
        // Width is counted in card bytes after conversion to Latin-1, so 60 bytes of UTF-8 can fit
        // a field of 30. A value that fills its field exactly is accepted: no closing NUL is
        // needed.
        bool fits;
    };
    const Case cases[] = {
        {"name", std::string(150, 'A'), true},
        {"name", std::string(151, 'A'), false},
        // 30 characters of two UTF-8 bytes each: 30 card bytes.
        {"address1",
         [] {
             std::string s;
             for (int i = 0; i < 30; ++i) {
                 s += "\xC3\xA9";
             }
             return s;
         }(),
         true},
        {"nric", "8507211451234", true},
        {"nric", "85072114512345", false},
        {"gender", "LP", false},
        {"socso", "1234567890", false},
        {"locality", "1234567890", true},
    };
    for (const Case& c : cases) {
        Profile profile;
        const std::string json = "{\"" + c.field + "\": \"" + c.value + "\"}";
        if (c.fits) {
            EXPECT_NO_THROW(sim::parse_profile(json, {})) << c.field << " " << c.value;
        } else {
            // The refusal comes from parsing already, before any card files are built.
            EXPECT_THROW(sim::parse_profile(json, {}), ProfileError) << c.field << " " << c.value;
        }
    }
}

TEST(Profile, DatesAndPostcodesAreCheckedAndRawBytesGoThroughUnchanged) {
    struct Case {
        std::string json;
        // The plain key wants a real calendar date as YYYY-MM-DD, or nothing, which gives four
        // zero bytes. The _bcd and _hex keys put their digits in as they stand, so 20000230 passes
        // although the day does not exist, but the count must still make four bytes: 7 and 10
        // digits are refused.
        std::optional<Bytes> dob;  // none: refused
    };
    const Case cases[] = {
        {R"({"dob": ""})", Bytes{0, 0, 0, 0}},
        {R"({"dob": "2000-02-29"})", Bytes{0x20, 0x00, 0x02, 0x29}},
        {R"({"dob": "2000-02-30"})", std::nullopt},
        {R"({"dob": "1985-7-21"})", std::nullopt},
        {R"({"dob": "19850721"})", std::nullopt},
        {R"({"dob": "1985-07-2x"})", std::nullopt},
        {R"({"dob_bcd": "20000230"})", Bytes{0x20, 0x00, 0x02, 0x30}},
        {R"({"dob_hex": "1985 0a 21"})", Bytes{0x19, 0x85, 0x0A, 0x21}},
        {R"({"dob_bcd": "2000023"})", std::nullopt},
        {R"({"dob_bcd": "2000023012"})", std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.dob) {
            EXPECT_EQ(field_bytes(sim::parse_profile(c.json, {}), 1, 292, 4), *c.dob) << c.json;
        } else {
            EXPECT_THROW(sim::parse_profile(c.json, {}), ProfileError) << c.json;
        }
    }
    // An empty postcode is stored as zeros, like an empty date.
    EXPECT_EQ(field_bytes(sim::parse_profile(R"({"postcode": ""})", {}), 4, 90, 3),
              (Bytes{0, 0, 0}));
    // The raw form lets a test put digits on the card that no real postcode has, such as FF.
    EXPECT_EQ(field_bytes(sim::parse_profile(R"({"postcode_bcd": "5048FF"})", {}), 4, 90, 3),
              (Bytes{0x50, 0x48, 0xFF}));
    // A postcode has exactly five decimal digits. The last case shows that the _bcd form is not
    // open to a text field such as name.
    for (const char* bad : {R"({"postcode": "5048"})", R"({"postcode": "504800"})",
                            R"({"postcode": "5048a"})", R"({"name_bcd": "00"})"}) {
        EXPECT_THROW(sim::parse_profile(bad, {}), ProfileError) << bad;
    }
}

TEST(Profile, PhotoPlacementInTheFourThousandBytes) {
    const Bytes jpeg = {0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9};
    struct Case {
        std::size_t offset;
        Bytes photo;
        // Offset and size together may reach 4000 but not pass it: 3994 + 6 is 4000 and fits, 3995
        // + 6 is 4001 and does not.
        bool fits;
    };
    const Case cases[] = {
        {0, jpeg, true},
        {100, jpeg, true},
        {3994, jpeg, true},
        {3995, jpeg, false},
        {0, Bytes(4000, 0xAB), true},
        {0, Bytes(4001, 0xAB), false},
        {0, {}, true},
    };
    for (const Case& c : cases) {
        Profile profile;
        profile.photo = c.photo;
        profile.photo_offset = c.offset;
        if (!c.fits) {
            EXPECT_THROW(sim::jpn_files(profile), ProfileError) << c.offset;
            // A refused profile has no files to compare, so the rest of the round is skipped.
            continue;
        }
        // Whatever the photo does not cover is zero, before it as well as after. With no photo the
        // whole content is zeros.
        Bytes expected(4000, 0);
        std::copy(c.photo.begin(), c.photo.end(), expected.begin() + static_cast<long>(c.offset));
        EXPECT_EQ(field_bytes(profile, 2, 0, 4000), expected) << c.offset;
    }
}

TEST(Profile, RawPhotoContentReplacesTheWholeFile) {
    // Raw content starts at the very first content byte and is filled up with zeros. It need not
    // begin with the JPEG marker FF D8, so broken photo files can be made this way.
    const Profile profile = sim::parse_profile(R"({"photo_raw_hex": "00 11 FF D8"})", {});
    Bytes expected(4000, 0);
    expected[1] = 0x11;
    expected[2] = 0xFF;
    expected[3] = 0xD8;
    EXPECT_EQ(field_bytes(profile, 2, 0, 4000), expected);
}

TEST(Profile, LoadsAFileWithItsPhotoBesideIt) {
    const TempDir dir;
    const std::string jpeg("\xFF\xD8\x10\x20\xFF\xD9", 6);
    // The profile names the photo without a folder, so it has to be looked for beside the profile
    // and not in the working directory.
    dir.write("face.jpg", jpeg);
    const auto path = dir.write("holder.json", R"({
        "name": "LIM AH KOW", "photo": "face.jpg", "photo_offset": 7,
        "padding": {"name": "nul"}
    })");
    const Profile profile = sim::load_profile(path);
    EXPECT_EQ(profile.field("name"), "LIM AH KOW");
    EXPECT_EQ(profile.photo, bytes(jpeg));
    EXPECT_EQ(profile.photo_offset, 7U);
    // The NUL padding shows that the file's "padding" entry overrides the blanks that name gets by
    // default.
    EXPECT_EQ(field_bytes(profile, 1, 0, 150), padded("LIM AH KOW", 150, 0));
}

TEST(Profile, BadProfileFilesAreRefusedWithTheFileNamed) {
    const TempDir dir;
    // This file exists but is no JPEG, so its case fails on the content, while missing.jpg fails
    // because there is nothing to open.
    dir.write("not.jpg", "GIF89a");
    const std::string cases[] = {
        R"({"nmae": "TYPO"})",
        R"({"name": 5})",
        R"({"photo": "missing.jpg"})",
        R"({"photo": "not.jpg"})",
        R"({"photo_offset": -1})",
        R"({"padding": {"name": "zero"}})",
        R"({"padding": {"nosuch": "nul"}})",
        R"({"socso_hex": "12G4"})",
        R"(["name"])",
        R"({"name": )",
    };
    for (const std::string& json : cases) {
        // Each round overwrites the same bad.json, so the message can be searched for one fixed
        // name whatever the fault, from broken JSON to a bad photo.
        const auto path = dir.write("bad.json", json);
        try {
            sim::load_profile(path);
            ADD_FAILURE() << "accepted " << json;
        } catch (const ProfileError& e) {
            EXPECT_NE(std::string(e.what()).find("bad.json"), std::string::npos) << e.what();
        }
    }
    // Writing "x" serves only to get at the folder's path; none.json is not there. Only the type
    // of the exception is checked.
    EXPECT_THROW(sim::load_profile(dir.write("x", "").parent_path() / "none.json"), ProfileError);
}

TEST(Profile, DemoProfileHoldsTheFictionalHolderAndPhoto) {
    const Profile demo = sim::demo_profile();
    EXPECT_EQ(field_bytes(demo, 1, 270, 13), padded("850721145123", 13, 0));
    EXPECT_EQ(field_bytes(demo, 1, 292, 4), (Bytes{0x19, 0x85, 0x07, 0x21}));
    // The postcode 50480 is stored as 50 48 00, its five digits filled up with a 0.
    EXPECT_EQ(field_bytes(demo, 4, 90, 3), (Bytes{0x50, 0x48, 0x00}));
    // An é somewhere in the address, stored as E9.
    const Bytes address = field_bytes(demo, 4, 0, 148);
    // The search runs over all 148 content bytes of file 4, so it does not tie the character to
    // one address line.
    EXPECT_NE(std::find(address.begin(), address.end(), 0xE9), address.end());
    // A baseline JPEG of a plausible size at the start of the photo file.
    ASSERT_GT(demo.photo.size(), 1500U);
    // The bounds stop the test before the indexing below if the photo is missing, and keep the
    // photo within the 4000 bytes of its file.
    ASSERT_LT(demo.photo.size(), 4000U);
    EXPECT_EQ(field_bytes(demo, 2, 0, demo.photo.size()), demo.photo);
    EXPECT_EQ(demo.photo[0], 0xFF);
    EXPECT_EQ(demo.photo[1], 0xD8);
    // FF D9 is the JPEG end marker, so finding it in the last two bytes shows that the photo was
    // not cut short.
    EXPECT_EQ(demo.photo[demo.photo.size() - 2], 0xFF);
    EXPECT_EQ(demo.photo.back(), 0xD9);
}

}  // namespace
