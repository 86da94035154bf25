// The field and file tables: every later user (the record's mapping, the decoders, the field
// selection, the window, the virtual card) trusts them to describe one consistent card.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "card/Fields.h"

namespace mykad {
namespace {

TEST(FieldTable, KeysAndLabelsAreUniqueAndFoundByKey) {
    std::set<std::string> keys;
    std::set<std::string> labels;
    for (const FieldSpec& spec : FIELD_TABLE) {
        EXPECT_TRUE(keys.insert(spec.key).second) << spec.key;
        EXPECT_TRUE(labels.insert(spec.label).second) << spec.label;
        EXPECT_EQ(find_field(spec.key), &spec) << spec.key;
        EXPECT_EQ(field_index(spec), static_cast<std::size_t>(&spec - FIELD_TABLE.data()));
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

TEST(FieldTable, EveryFieldIsInAFileThatIsRead) {
    for (const FieldSpec& spec : FIELD_TABLE) {
        EXPECT_EQ(file_spec(spec.file).file, spec.file) << spec.key;
        EXPECT_NE(spec.file, JpnFile::Photo) << spec.key << ": the photo is not one of the fields";
    }
}

TEST(FieldTable, ComputedFieldsComeAfterWhatTheyAreComputedFrom) {
    // The age is counted from the decoded date of birth, in one pass over the table.
    const FieldSpec* dob = find_field("dob");
    const FieldSpec* age = find_field("age");
    ASSERT_NE(dob, nullptr);
    ASSERT_NE(age, nullptr);
    EXPECT_EQ(age->decoder, Decoder::AgeFromDob);
    EXPECT_FALSE(age->slice.has_value());
    EXPECT_EQ(age->file, dob->file);
    EXPECT_LT(field_index(*dob), field_index(*age));
}

TEST(FileTable, FilesAreReadInTheirUsualOrderAndLengths) {
    const std::vector<std::pair<int, long>> expected{
        {1, 421}, {2, 4000}, {4, 148}, {5, 9}, {6, 10}};
    std::vector<std::pair<int, long>> files;
    for (const FileSpec& spec : FILE_TABLE) {
        files.emplace_back(static_cast<int>(spec.file), spec.length);
    }
    EXPECT_EQ(files, expected);
}

}  // namespace
}  // namespace mykad
