// The identity record: its equality, its ordered mapping and the photo file it writes.

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <random>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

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

// Windows has no file-size limit (setrlimit) to force a short write, nor umask modes or symlinks
// for every user: the tests of a refused write and of modes are POSIX ones.
#if !defined(_WIN32)
/// The names in `dir`, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// Runs save_photo of `data` to `path` in a child process that may write no file beyond `limit`
/// bytes; true when the child saw the write refused as too large.
bool refused_under_size_limit(const MyKadData& data, const std::string& path, rlim_t limit) {
    const pid_t child = fork();
    if (child == 0) {
        // Past the limit the kernel accepts only part of a write, then refuses the rest.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size_limit{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size_limit);
        const auto error = save_error(data, path);
        _exit(error == std::errc::file_too_large ? 0 : 1);
    }
    int status = 0;
    return child != -1 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

TEST_F(SavePhoto, ShortWriteIsAnErrorAndLeavesNoFile) {
    MyKadData data = sample();
    data.photo_jpeg.assign(4000, 0xAB);
    EXPECT_TRUE(refused_under_size_limit(data, (dir_ / "short.jpg").string(), 1000))
        << "save_photo did not report the short write";
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{});
}

TEST_F(SavePhoto, FailedWriteLeavesTheOldFileIntact) {
    const fs::path path = dir_ / "photo.jpg";
    const Bytes old_photo(3084, 0x5A);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(old_photo.data()),
               static_cast<std::streamsize>(old_photo.size()));
    MyKadData data = sample();
    data.photo_jpeg.assign(4000, 0xAB);
    EXPECT_TRUE(refused_under_size_limit(data, path.string(), 2048));
    EXPECT_EQ(contents(path), old_photo);
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"photo.jpg"});
}

TEST_F(SavePhoto, NewFileGetsTheModeOfTheUmask) {
    const mode_t before = umask(0027);
    const fs::path path = dir_ / "new.jpg";
    sample().save_photo(path.string());
    umask(before);
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(SavePhoto, ReplacedFileKeepsItsModeAndLinksKeepTheirTarget) {
    const fs::path path = dir_ / "kept.jpg";
    std::ofstream(path) << "old";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const fs::path link = dir_ / "link.jpg";
    fs::create_symlink("kept.jpg", link);
    sample().save_photo(link.string());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(path), sample().photo_jpeg);
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"kept.jpg", "link.jpg"}));
}

struct PlantedLinkCase {
    const char* what;
    Links links;
    bool outside_written;  // the file the link names got the photo
};

class PlantedLink : public SavePhoto, public testing::WithParamInterface<PlantedLinkCase> {};

// A link in the photo folder to a file elsewhere: a path the user named may be followed, a name
// the program chose must only ever replace the link itself.
TEST_P(PlantedLink, IsFollowedOnlyWhenAskedTo) {
    const fs::path outside = make_temp_dir();
    const fs::path victim = outside / "thesis.doc";
    std::ofstream(victim) << "precious";
    const fs::path folder = dir_ / "photos";
    fs::create_directory(folder);
    const fs::path name = folder / "850721145123.jpg";
    fs::create_symlink(victim, name);

    sample().save_photo(name.string(), GetParam().links);

    const Bytes precious{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
    EXPECT_EQ(contents(victim), GetParam().outside_written ? sample().photo_jpeg : precious);
    EXPECT_EQ(fs::is_symlink(name), GetParam().outside_written);
    EXPECT_EQ(contents(name), sample().photo_jpeg);
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"850721145123.jpg"}));
    EXPECT_EQ(names_in(outside), (std::vector<std::string>{"thesis.doc"}));
    fs::remove_all(outside);
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedLink,
                         testing::Values(PlantedLinkCase{"Follow", Links::Follow, true},
                                         PlantedLinkCase{"Replace", Links::Replace, false}),
                         [](const auto& info) { return info.param.what; });

TEST_F(SavePhoto, ReplaceTakesThePlaceOfALinkToADevice) {
    const fs::path name = dir_ / "850721145123.jpg";
    fs::create_symlink("/dev/null", name);
    sample().save_photo(name.string(), Links::Replace);
    EXPECT_FALSE(fs::is_symlink(name));
    EXPECT_EQ(contents(name), sample().photo_jpeg);
}
#endif

}  // namespace
}  // namespace mykad
