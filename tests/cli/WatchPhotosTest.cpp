// Watch mode's photo folder: the check at start and the file name of each card's photo.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/WatchPhotos.h"

namespace mykad {
namespace {

namespace fs = std::filesystem;

// The count matters where the NRIC cannot serve as a file name: "760101015555" with count 3
// ignores the 3, while an empty NRIC with count 12 gives card-12.jpg.
struct NameCase {
    const char* what;
    std::string nric;
    int count;
    std::string file;
};

class WatchPhotoPath : public testing::TestWithParam<NameCase> {};

TEST_P(WatchPhotoPath, NamesTheFile) {
    EXPECT_EQ(watch_photo_path("out", GetParam().nric, GetParam().count),
              fs::path("out") / GetParam().file);
}

// Digits, letters and an inner hyphen are kept. A slash, dot, blank, control character, non-ASCII
// byte or leading hyphen drops the whole NRIC for the count, with no attempt to strip the bad
// part: "7601/01" with count 4 becomes card-4.jpg. The NRIC is text read from a card, and one such
// as "../../etc/passwd" would otherwise lead out of the folder.
INSTANTIATE_TEST_SUITE_P(Cards, WatchPhotoPath,
                         testing::Values(NameCase{"Nric", "760101015555", 3, "760101015555.jpg"},
                                         NameCase{"LettersAndHyphen", "A1234567-X", 1,
                                                  "A1234567-X.jpg"},
                                         NameCase{"NoNric", "", 1, "card-1.jpg"},
                                         NameCase{"NoNricLater", "", 12, "card-12.jpg"},
                                         NameCase{"Traversal", "../../etc/passwd", 2, "card-2.jpg"},
                                         NameCase{"Slash", "7601/01", 4, "card-4.jpg"},
                                         NameCase{"Blank", "7601 0101", 5, "card-5.jpg"},
                                         NameCase{"Dot", "760101.015555", 6, "card-6.jpg"},
                                         NameCase{"LeadingHyphen", "-rf", 7, "card-7.jpg"},
                                         NameCase{"Control", "7601\n", 8, "card-8.jpg"},
                                         NameCase{"NonAscii", "76\xC3\x89", 9, "card-9.jpg"}),
                         [](const auto& info) { return info.param.what; });

class PhotoFolder : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's in place, so it needs a mutable string,
        // and the path is copied to dir_ after the call.
        std::string pattern = (fs::path(testing::TempDir()) / "watch-photos-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(PhotoFolder, WritableFolderPassesAndIsLeftAsItWas) {
    EXPECT_EQ(photo_folder_problem(dir_), std::nullopt);
    // Whatever the check does to find out whether it can write, it must leave nothing behind in
    // the user's folder.
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(PhotoFolder, MissingFolder) {
    EXPECT_EQ(photo_folder_problem(dir_ / "missing"), "No such file or directory");
}

TEST_F(PhotoFolder, FileInsteadOfFolder) {
    std::ofstream(dir_ / "file") << "x";
    EXPECT_EQ(photo_folder_problem(dir_ / "file"), "Not a directory");
}

TEST_F(PhotoFolder, ReadOnlyFolder) {
    // A read-only mount refuses even root, which ignores the mode bits.
    const fs::path mounted = dir_ / "ro";
    fs::create_directory(mounted);
    // The order matters: unshare gives this thread its own mount namespace, making "/" private
    // stops mounts from spreading back to the host, and then the tmpfs is mounted. All this needs
    // privileges, so the test is skipped where a step is refused.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mounted.c_str(), "tmpfs", MS_RDONLY, nullptr) != 0) {
        GTEST_SKIP() << "cannot mount a read-only folder here";
    }
    EXPECT_EQ(photo_folder_problem(mounted), "Read-only file system");
    // Unmounted before TearDown, because remove_all cannot delete a directory that is still a
    // mount point. The check above is an EXPECT, so a failure there still reaches this line.
    umount(mounted.c_str());
}

}  // namespace
}  // namespace mykad
