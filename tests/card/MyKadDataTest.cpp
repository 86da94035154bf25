// The identity record: its equality, its ordered mapping and the photo file it writes.

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <random>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

#include "card/MyKadData.h"
#include "card/MyKadError.h"

namespace mykad {
namespace {

namespace fs = std::filesystem;
using pcsc::Bytes;

MyKadData sample() {
    return MyKadData{
        .name = "ALI BIN ABU",
        .gmpc_name = "ALI",
        .kpt_name = "ALI ABU",
        .nric = "850721145678",
        .gender = "Male",
        .old_ic = "A7654321",
        .dob = "1985-07-21",
        .age = 39,
        .birth_place = "JOHOR",
        .date_issued = "2005-01-02",
        .citizenship = "WARGANEGARA",
        .race = "MELAYU",
        .religion = "ISLAM",
        .address1 = "1 JALAN SATU",
        .address2 = "TAMAN DUA",
        .address3 = "",
        .postcode = "50480",
        .city = "KUALA LUMPUR",
        .state = "W. PERSEKUTUAN",
        .socso = "S123",
        .locality = "KL",
        .photo_jpeg = {0xFF, 0xD8, 0x10, 0x20, 0x00, 0xFF, 0xD9},
    };
}

const std::vector<std::string> field_order{
    "name",     "gmpc_name",   "kpt_name",    "nric",        "gender", "old_ic",   "dob",
    "age",      "birth_place", "date_issued", "citizenship", "race",   "religion", "address1",
    "address2", "address3",    "postcode",    "city",        "state",  "socso",    "locality"};

std::vector<std::string> keys_of(const nlohmann::ordered_json& dict) {
    std::vector<std::string> keys;
    for (const auto& item : dict.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

TEST(AsDict, HoldsTheTwentyOneFieldsInOrder) {
    const nlohmann::ordered_json dict = sample().as_dict();
    EXPECT_EQ(keys_of(dict), field_order);
    EXPECT_EQ(dict["name"], "ALI BIN ABU");
    EXPECT_EQ(dict["age"], 39);
    EXPECT_TRUE(dict["age"].is_number_integer());
    EXPECT_EQ(dict["postcode"], "50480");
    EXPECT_EQ(dict["locality"], "KL");
}

TEST(AsDict, AgeNoneIsNull) {
    MyKadData data = sample();
    data.age.reset();
    EXPECT_TRUE(data.as_dict()["age"].is_null());
}

TEST(AsDict, PhotoLengthComesTwentySecondOnlyOnRequest) {
    std::vector<std::string> with_photo = field_order;
    with_photo.push_back("photo_jpeg_bytes");
    const nlohmann::ordered_json dict = sample().as_dict(IncludePhoto::Yes);
    EXPECT_EQ(keys_of(dict), with_photo);
    EXPECT_EQ(dict["photo_jpeg_bytes"], 7);

    MyKadData no_photo = sample();
    no_photo.photo_jpeg.clear();
    EXPECT_EQ(no_photo.as_dict(IncludePhoto::Yes)["photo_jpeg_bytes"], 0);
}

TEST(Equality, EveryFieldCounts) {
    const std::vector<std::function<void(MyKadData&)>> changes{
        [](MyKadData& d) { d.name += "X"; },
        [](MyKadData& d) { d.age = 40; },
        [](MyKadData& d) { d.age.reset(); },
        [](MyKadData& d) { d.locality.clear(); },
        [](MyKadData& d) { d.photo_jpeg.back() = 0x00; },
    };
    EXPECT_EQ(sample(), sample());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        MyKadData changed = sample();
        changes[i](changed);
        EXPECT_NE(changed, sample()) << "change " << i;
    }
}

/// A new, empty folder of our own in the temporary folder.
fs::path make_temp_dir() {
#if defined(_WIN32)
    std::random_device random;
    for (;;) {
        const fs::path dir =
            fs::path(testing::TempDir()) / ("mykad-photo-" + std::to_string(random()));
        if (fs::create_directory(dir)) {
            return dir;
        }
    }
#else
    std::string pattern = (fs::path(testing::TempDir()) / "mykad-photo-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    return pattern;
#endif
}

class SavePhoto : public testing::Test {
  protected:
    void SetUp() override { dir_ = make_temp_dir(); }
    void TearDown() override { fs::remove_all(dir_); }

    static Bytes contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

TEST_F(SavePhoto, WritesTheBytesUnchangedAndReturnsThePath) {
    const std::string path = (dir_ / "holder.bin").string();
    EXPECT_EQ(sample().save_photo(path), path);
    EXPECT_EQ(contents(path), sample().photo_jpeg);
}

TEST_F(SavePhoto, NonAsciiNamesAreUtf8) {
    // The name arrives as UTF-8 on every system; Windows must not read it in its code page.
    const std::string name = "foto-\xE7\x85\xA7\xE7\x89\x87-\xC3\xA9.jpg";
    const fs::path path = dir_ / std::u8string(name.begin(), name.end());
    const std::u8string folder = (dir_ / "").u8string();
    sample().save_photo(std::string(folder.begin(), folder.end()) + name);
    EXPECT_EQ(contents(path), sample().photo_jpeg);
}

TEST_F(SavePhoto, TruncatesALongerFile) {
    const fs::path path = dir_ / "photo.jpg";
    std::ofstream(path) << std::string(10000, 'x');
    sample().save_photo(path.string());
    EXPECT_EQ(contents(path), sample().photo_jpeg);
}

TEST_F(SavePhoto, DefaultsToPhotoJpgInTheWorkingDirectory) {
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    const std::string returned = sample().save_photo();
    fs::current_path(before);
    EXPECT_EQ(returned, "photo.jpg");
    EXPECT_EQ(contents(dir_ / "photo.jpg"), sample().photo_jpeg);
}

TEST_F(SavePhoto, EmptyPhotoIsRefusedAndWritesNothing) {
    MyKadData data = sample();
    data.photo_jpeg.clear();
    const fs::path path = dir_ / "none.jpg";
    try {
        data.save_photo(path.string());
        FAIL() << "no error";
    } catch (const MyKadError& error) {
        EXPECT_STREQ(error.what(), "No JPEG photo was read from the card.");
    }
    EXPECT_FALSE(fs::exists(path));
}

/// The error code save_photo fails with, or none when it succeeds.
std::optional<std::error_code> save_error(const MyKadData& data, const std::string& path) {
    try {
        data.save_photo(path);
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        return error.code();
    }
    return std::nullopt;
}

TEST_F(SavePhoto, UnwritablePathsAreErrors) {
    EXPECT_EQ(save_error(sample(), (dir_ / "missing" / "photo.jpg").string()),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(save_error(sample(), dir_.string()), std::errc::is_a_directory);
    EXPECT_EQ(save_error(sample(), ""), std::errc::no_such_file_or_directory);
}

TEST_F(SavePhoto, FullDiskIsAnError) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    EXPECT_EQ(save_error(sample(), "/dev/full"), std::errc::no_space_on_device);
}

TEST_F(SavePhoto, ShortWriteIsAnError) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no file-size limit (setrlimit) to force a short write";
#else
    // A file-size limit below the photo's size makes the kernel accept only part of the write.
    MyKadData data = sample();
    data.photo_jpeg.assign(4000, 0xAB);
    const std::string path = (dir_ / "short.jpg").string();
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        const auto error = save_error(data, path);
        _exit(error == std::errc::file_too_large ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "save_photo did not report the short write";
    EXPECT_EQ(fs::file_size(path), 1000u);
#endif
}

}  // namespace
}  // namespace mykad
