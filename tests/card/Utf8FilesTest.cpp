// Paths named in UTF-8 and the files opened through them, which on Windows must not pass
// through the ANSI code page.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>

#include "support/Utf8Files.h"

namespace mykad {
namespace {

namespace fs = std::filesystem;

class Utf8Files : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("utf8-files-" + std::to_string(std::random_device{}()));
        fs::create_directory(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_P(Utf8Files, NameSurvivesTheRoundTrip) {
    EXPECT_EQ(utf8_text(utf8_path(GetParam())), GetParam());
}

TEST_P(Utf8Files, OpenedFileHasTheName) {
    const fs::path path = dir_ / utf8_path(GetParam());
    ASSERT_TRUE(open_file(path, "wb"));
    const fs::directory_iterator listing(dir_);
    ASSERT_NE(listing, fs::directory_iterator());
    EXPECT_EQ(utf8_text(listing->path().filename()), GetParam());
}

TEST_P(Utf8Files, CreateOnlyRefusesAnExistingFile) {
    const fs::path path = dir_ / utf8_path(GetParam());
    ASSERT_TRUE(open_file(path, "wbx"));
    errno = 0;
    EXPECT_FALSE(open_file(path, "wbx"));
    EXPECT_EQ(errno, EEXIST);
}

INSTANTIATE_TEST_SUITE_P(Names, Utf8Files,
                         testing::Values("photo.jpg",
                                         // "foto-照片 é.jpg": outside any one ANSI code page
                                         "foto-\xE7\x85\xA7\xE7\x89\x87 \xC3\xA9.jpg"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.index == 0 ? "Ascii" : "ChineseAndAccent";
                         });

}  // namespace
}  // namespace mykad
