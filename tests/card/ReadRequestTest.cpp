// What a read is asked for: the field set, the field-list parser, and which files a request needs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/ReadRequest.h"

namespace mykad {
namespace {

// Checks, without any card, how a field list in text becomes a FieldSet and how a ReadRequest
// turns that set and a photo choice into the files to read. Results are gathered by walking
// FIELD_TABLE and FILE_TABLE, so expected keys and files must stand in table order, not in the
// order they were asked for. VALID_KEYS is the tail of every parser error, so a field added,
// renamed or moved in the table has to be changed here too.
const std::string VALID_KEYS =
    "valid fields: name, gmpc_name, kpt_name, nric, gender, old_ic, dob, age, birth_place, "
    "date_issued, citizenship, race, religion, address1, address2, address3, postcode, city, "
    "state, socso, locality";

/// The keys of `fields`, in record order.
std::vector<std::string> keys_of(const FieldSet& fields) {
    std::vector<std::string> keys;
    for (const FieldSpec& spec : FIELD_TABLE) {
        if (fields.contains(spec)) {
            keys.emplace_back(spec.key);
        }
    }
    return keys;
}

TEST(FieldSet, AllHoldsEveryFieldAndEmptyNone) {
    EXPECT_EQ(keys_of(FieldSet::all()).size(), FIELD_COUNT);
    EXPECT_TRUE(FieldSet{}.empty());
    EXPECT_EQ(keys_of(FieldSet{}), std::vector<std::string>{});
    EXPECT_TRUE(FieldSet::all().contains("locality"));
    // The photo is chosen through PhotoChoice and is not a field; asking for an unknown key gives
    // false, not an error.
    EXPECT_FALSE(FieldSet::all().contains("photo"));
    EXPECT_FALSE(FieldSet{}.contains("name"));
}

struct ListCase {
    const char* what;
    const char* text;
    std::vector<std::string> keys;  // in record order; empty with an error
    std::string error;              // the message before the list of valid keys
};

class FieldLists : public testing::TestWithParam<ListCase> {};

TEST_P(FieldLists, Parse) {
    const auto parsed = parse_field_list(GetParam().text);
    // An empty error marks a case that must parse, so a case cannot expect an empty message.
    if (GetParam().error.empty()) {
        // Stops here on failure, since reading the value of a failed parse is not allowed. The
        // streamed error() is evaluated only when the check fails.
        ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
        EXPECT_EQ(keys_of(*parsed), GetParam().keys);
    } else {
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().message, GetParam().error + " (" + VALID_KEYS + ")");
    }
}

// The text is split at commas and the pieces are taken as they are: "name, nric" gives "name" and
// " nric", and the space makes the second unknown. "name," has an empty second piece.
INSTANTIATE_TEST_SUITE_P(
    ReadRequest, FieldLists,
    testing::Values(ListCase{"One", "nric", {"nric"}, ""},
                    ListCase{"TwoInRecordOrder", "nric,name", {"name", "nric"}, ""},
                    ListCase{"Repeated", "age,age", {"age"}, ""},
                    ListCase{"Last", "locality", {"locality"}, ""},
                    ListCase{"Unknown", "name,nrc", {}, "unknown field 'nrc'"},
                    ListCase{"NotTrimmed", "name, nric", {}, "unknown field ' nric'"},
                    ListCase{"CaseCounts", "Name", {}, "unknown field 'Name'"},
                    ListCase{"ThePhotoIsNoField", "photo", {}, "unknown field 'photo'"},
                    ListCase{"Empty", "", {}, "an empty field name"},
                    ListCase{"TrailingComma", "name,", {}, "an empty field name"},
                    ListCase{"DoubleComma", "name,,nric", {}, "an empty field name"}),
    [](const auto& info) { return info.param.what; });

struct FilesCase {
    const char* what;
    const char* fields;  // a valid field list, or "" for none
    PhotoChoice photo;
    std::vector<JpnFile> files;
};

class RequestFiles : public testing::TestWithParam<FilesCase> {};

TEST_P(RequestFiles, AreTheFilesHoldingWhatIsAsked) {
    ReadRequest request;
    // An empty list cannot go through the parser, which refuses it, so it is turned into an empty
    // set here. value() throws if a case holds an invalid list.
    request.fields =
        *GetParam().fields == '\0' ? FieldSet{} : parse_field_list(GetParam().fields).value();
    request.photo = GetParam().photo;
    std::vector<JpnFile> files;
    // Walking the table puts "socso,postcode" in the order Address, Socso.
    for (const FileSpec& file : FILE_TABLE) {
        if (request.reads(file.file)) {
            files.push_back(file.file);
        }
    }
    EXPECT_EQ(files, GetParam().files);
}

// The age brings in the personal file although it is worked out and not stored under its own name;
// a photo without fields brings in the photo file alone.
INSTANTIATE_TEST_SUITE_P(
    ReadRequest, RequestFiles,
    testing::Values(
        FilesCase{"AgeNeedsThePersonalFile", "age", PhotoChoice::Skip, {JpnFile::Personal}},
        FilesCase{"PhotoAlone", "", PhotoChoice::Read, {JpnFile::Photo}},
        FilesCase{"Nothing", "", PhotoChoice::Skip, {}},
        FilesCase{"OneOfEach",
                  "religion,state,socso,locality",
                  PhotoChoice::Read,
                  {JpnFile::Personal, JpnFile::Photo, JpnFile::Address, JpnFile::Socso,
                   JpnFile::Locality}},
        FilesCase{"PostcodeAndSocso",
                  "socso,postcode",
                  PhotoChoice::Skip,
                  {JpnFile::Address, JpnFile::Socso}}),
    [](const auto& info) { return info.param.what; });

TEST(ReadRequest, DefaultIsTheWholeCard) {
    const ReadRequest request;
    EXPECT_EQ(request.fields, FieldSet::all());
    EXPECT_EQ(request.photo, PhotoChoice::Read);
    // Every file in the table must be wanted by default, so a file added later is covered as well.
    for (const FileSpec& file : FILE_TABLE) {
        EXPECT_TRUE(request.reads(file.file)) << file.name;
    }
}

}  // namespace
}  // namespace mykad
