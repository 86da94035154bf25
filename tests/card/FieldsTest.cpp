// The field and file tables: every later user (the record's mapping, the decoders, the field
// selection, the window, the virtual card) trusts them to describe the card as it is. The known
// layout below is the card's, written out from its description, not from the tables.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "card/Fields.h"

namespace mykad {
namespace {

/// Where a field lies on the card: its file's number, and its offset and length in the bytes
/// read after the file's header; none for a field computed from another.
struct KnownField {
    const char* key;
    int file;
    std::optional<long> offset;
    std::optional<long> length;
    Decoder decoder;
};

/// The card's layout in record order. SOCSO and locality are decoded whole: their length is
/// everything read from the file.
const std::vector<KnownField> KNOWN_FIELDS{
    {"name", 1, 0, 150, Decoder::Text},
    {"gmpc_name", 1, 150, 80, Decoder::Text},
    {"kpt_name", 1, 230, 40, Decoder::Text},
    {"nric", 1, 270, 13, Decoder::Text},
    {"gender", 1, 283, 1, Decoder::Gender},
    {"old_ic", 1, 284, 8, Decoder::Text},
    {"dob", 1, 292, 4, Decoder::BcdDate},
    {"age", 1, std::nullopt, std::nullopt, Decoder::AgeFromDob},
    {"birth_place", 1, 296, 25, Decoder::Text},
    {"date_issued", 1, 321, 4, Decoder::BcdDate},
    {"citizenship", 1, 325, 18, Decoder::Text},
    {"race", 1, 343, 25, Decoder::Text},
    {"religion", 1, 368, 11, Decoder::Text},
    {"address1", 4, 0, 30, Decoder::Text},
    {"address2", 4, 30, 30, Decoder::Text},
    {"address3", 4, 60, 30, Decoder::Text},
    {"postcode", 4, 90, 3, Decoder::BcdPostcode},
    {"city", 4, 93, 25, Decoder::Text},
    {"state", 4, 118, 30, Decoder::Text},
    {"socso", 5, 0, 9, Decoder::Text},
    {"locality", 6, 0, 10, Decoder::Text},
};

/// The files a full read takes, in its order: number, bytes read after the header, name.
struct KnownFile {
    int number;
    long length;
    const char* name;
};

const std::vector<KnownFile> KNOWN_FILES{{1, 421, "personal"},
                                         {2, 4000, "photo"},
                                         {4, 148, "address"},
                                         {5, 9, "SOCSO"},
                                         {6, 10, "locality"}};

TEST(FieldTable, FieldsLieWhereTheCardHoldsThem) {
    ASSERT_EQ(FIELD_TABLE.size(), KNOWN_FIELDS.size());
    for (std::size_t i = 0; i < KNOWN_FIELDS.size(); ++i) {
        const KnownField& known = KNOWN_FIELDS[i];
        const FieldSpec& spec = FIELD_TABLE[i];
        SCOPED_TRACE(known.key);
        EXPECT_STREQ(spec.key, known.key) << "record order";
        EXPECT_EQ(static_cast<int>(spec.file), known.file);
        EXPECT_EQ(spec.decoder, known.decoder);
        ASSERT_EQ(spec.slice.has_value(), known.offset.has_value());
        if (!spec.slice) {
            continue;
        }
        EXPECT_EQ(spec.slice->offset, *known.offset);
        // A slice to the end of the file takes what is left of the bytes read.
        const long length = spec.slice->length == REST_OF_FILE
                                ? file_spec(spec.file).length - spec.slice->offset
                                : spec.slice->length;
        EXPECT_EQ(length, *known.length);
    }
}

TEST(FileTable, FilesAreReadInTheirUsualOrderAndLengths) {
    ASSERT_EQ(FILE_TABLE.size(), KNOWN_FILES.size());
    for (std::size_t i = 0; i < KNOWN_FILES.size(); ++i) {
        SCOPED_TRACE(KNOWN_FILES[i].name);
        EXPECT_EQ(static_cast<int>(FILE_TABLE[i].file), KNOWN_FILES[i].number);
        EXPECT_EQ(FILE_TABLE[i].length, KNOWN_FILES[i].length);
        EXPECT_STREQ(FILE_TABLE[i].name, KNOWN_FILES[i].name);
        EXPECT_EQ(&file_spec(FILE_TABLE[i].file), &FILE_TABLE[i]);
    }
    // Only the optional files may fail without ending the read.
    for (const FileSpec& file : FILE_TABLE) {
        const bool optional = file.file == JpnFile::Socso || file.file == JpnFile::Locality;
        EXPECT_EQ(file.on_failure, optional ? OnFailure::LeaveEmpty : OnFailure::EndRead)
            << file.name;
    }
}

TEST(FieldTable, KeysAndLabelsAreUniqueAndFoundByKey) {
    std::set<std::string> labels;
    for (std::size_t i = 0; i < KNOWN_FIELDS.size(); ++i) {
        const FieldSpec* spec = find_field(KNOWN_FIELDS[i].key);
        ASSERT_NE(spec, nullptr) << KNOWN_FIELDS[i].key;
        EXPECT_EQ(field_index(*spec), i) << KNOWN_FIELDS[i].key;
        EXPECT_TRUE(labels.insert(spec->label).second) << spec->label;
    }
    for (const char* unknown : {"", "nam", "Name", "name ", "photo_jpeg", "photo"}) {
        EXPECT_EQ(find_field(unknown), nullptr) << '"' << unknown << '"';
    }
}

TEST(FieldTable, SlicesLieInsideTheirFileWithoutOverlapping) {
    for (const FileSpec& file : FILE_TABLE) {
        std::vector<bool> taken(static_cast<std::size_t>(file.length), false);
        for (const FieldSpec& spec : FIELD_TABLE) {
            if (spec.file != file.file || !spec.slice) {
                continue;
            }
            const long end = spec.slice->length == REST_OF_FILE
                                 ? file.length
                                 : spec.slice->offset + spec.slice->length;
            ASSERT_GE(spec.slice->offset, 0) << spec.key;
            ASSERT_LE(end, file.length) << spec.key;
            for (long at = spec.slice->offset; at < end; ++at) {
                EXPECT_FALSE(taken[static_cast<std::size_t>(at)])
                    << spec.key << " overlaps another field at " << at;
                taken[static_cast<std::size_t>(at)] = true;
            }
        }
    }
}

TEST(FieldTable, ComputedFieldsComeAfterWhatTheyAreComputedFrom) {
    // The age is counted from the decoded date of birth, in one pass over the table.
    const FieldSpec* dob = find_field("dob");
    const FieldSpec* age = find_field("age");
    ASSERT_NE(dob, nullptr);
    ASSERT_NE(age, nullptr);
    EXPECT_EQ(age->file, dob->file);
    EXPECT_LT(field_index(*dob), field_index(*age));
}

}  // namespace
}  // namespace mykad
