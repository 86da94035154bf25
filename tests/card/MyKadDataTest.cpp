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
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include "card/Fields.h"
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

/// Changes of one member of the record: a string gets a letter more, a number another value or
/// none.
std::vector<std::function<void(MyKadData&)>> changes_of(const FieldSpec& spec) {
    return std::visit(
        [](auto member) -> std::vector<std::function<void(MyKadData&)>> {
            if constexpr (std::is_same_v<decltype(member), std::string MyKadData::*>) {
                return {[member](MyKadData& d) { d.*member += "X"; }};
            } else {
                return {[member](MyKadData& d) { d.*member = (d.*member).value_or(0) + 1; },
                        [member](MyKadData& d) { (d.*member).reset(); }};
            }
        },
        spec.member);
}

TEST(Equality, EveryFieldCounts) {
    // The record is the table's fields and the photo: a member beside them, which no change
    // below would reach, stops this from building.
    [[maybe_unused]] const auto& [name, gmpc_name, kpt_name, nric, gender, old_ic, dob, age,
                                  birth_place, date_issued, citizenship, race, religion, address1,
                                  address2, address3, postcode, city, state, socso, locality,
                                  photo_jpeg] = sample();
    static_assert(FIELD_COUNT + 1 == 22);

    EXPECT_EQ(sample(), sample());
    for (const FieldSpec& spec : FIELD_TABLE) {
        for (const auto& change : changes_of(spec)) {
            MyKadData changed = sample();
            change(changed);
            EXPECT_NE(changed, sample()) << spec.key;
        }
    }
    MyKadData other_photo = sample();
    other_photo.photo_jpeg.back() = 0x00;
    EXPECT_NE(other_photo, sample()) << "photo";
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

// A photo is the card holder's data: no umask, however wide, lets another user read a new one.
TEST_F(SavePhoto, NewFileIsTheUsersAloneWhateverTheUmask) {
    const fs::perms alone = fs::perms::owner_read | fs::perms::owner_write;
    for (const mode_t mask : {mode_t{0}, mode_t{0022}, mode_t{0027}, mode_t{0077}}) {
        for (const Links links : {Links::Follow, Links::Replace}) {
            SCOPED_TRACE(testing::Message()
                         << "umask " << std::oct << mask << " links " << static_cast<int>(links));
            const fs::path path = dir_ / "new.jpg";
            const mode_t before = umask(mask);
            sample().save_photo(path.string(), links);
            umask(before);
            EXPECT_EQ(fs::status(path).permissions(), alone);
            EXPECT_EQ(contents(path), sample().photo_jpeg);
            fs::remove(path);
        }
    }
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

/// Who made a link or pipe in the shared folder: the test (the caller), the folder's owner, or
/// another user.
enum class Maker { Caller, FolderOwner, Other };

struct SharedFolderCase {
    const char* what;
    fs::perms folder_mode;  // the shared folder's mode
    Maker maker;
    const char* planted;  // what is put in the shared folder, relative to it
    const char* written;  // the path the photo is written to, relative to the shared folder
    Links links;
    bool refused;
};

// The kernel's fs.protected_symlinks rule, held whatever the system's setting: in a sticky,
// world-writable folder a link is followed only when the caller or the folder's owner made it,
// on the way to the file as well as at its end; elsewhere links are followed as ever.
TEST_F(SavePhoto, LinksInSharedFoldersAreFollowedOnlyWhenTheirMakerIsTrusted) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "making a link of another user's needs root";
    }
    constexpr uid_t FOLDER_OWNER = 65534;
    constexpr uid_t OTHER_USER = 65533;
    const fs::perms sticky_open = fs::perms::all | fs::perms::sticky_bit;
    const fs::perms sticky_shut = sticky_open & ~fs::perms::others_write;
    // "photo.jpg" leads to the precious file itself; "photos" to its folder.
    const SharedFolderCase cases[] = {
        {"other user's link at the end", sticky_open, Maker::Other, "photo.jpg", "photo.jpg",
         Links::Follow, true},
        {"other user's link on the way", sticky_open, Maker::Other, "photos", "photos/precious.txt",
         Links::Follow, true},
        {"other user's folder link with a chosen name", sticky_open, Maker::Other, "photos",
         "photos/precious.txt", Links::Replace, true},
        {"other user's pipe", sticky_open, Maker::Other, "pipe", "pipe", Links::Follow, true},
        {"caller's link", sticky_open, Maker::Caller, "photo.jpg", "photo.jpg", Links::Follow,
         false},
        {"caller's link on the way", sticky_open, Maker::Caller, "photos", "photos/precious.txt",
         Links::Follow, false},
        {"folder owner's link", sticky_open, Maker::FolderOwner, "photo.jpg", "photo.jpg",
         Links::Follow, false},
        {"other user's link, folder not sticky", fs::perms::all, Maker::Other, "photo.jpg",
         "photo.jpg", Links::Follow, false},
        {"other user's link, folder not world-writable", sticky_shut, Maker::Other, "photo.jpg",
         "photo.jpg", Links::Follow, false},
    };
    const Bytes precious{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'};
    for (const SharedFolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path outside = dir_ / "home";
        const fs::path victim = outside / "precious.txt";
        const fs::path shared = dir_ / "shared";
        fs::create_directories(outside);
        std::ofstream(victim) << "precious";
        fs::create_directory(shared);
        ASSERT_EQ(chown(shared.c_str(), FOLDER_OWNER, FOLDER_OWNER), 0);
        fs::permissions(shared, c.folder_mode);

        const fs::path planted = shared / c.planted;
        if (std::string_view(c.planted) == "pipe") {
            ASSERT_EQ(mkfifo(planted.c_str(), 0666), 0);
        } else {
            fs::create_symlink(std::string_view(c.planted) == "photos" ? outside : victim, planted);
        }
        const uid_t maker = c.maker == Maker::Caller        ? geteuid()
                            : c.maker == Maker::FolderOwner ? FOLDER_OWNER
                                                            : OTHER_USER;
        ASSERT_EQ(lchown(planted.c_str(), maker, maker), 0);
        const std::vector<std::string> shared_before = names_in(shared);

        const fs::path written = shared / c.written;
        if (c.refused) {
            try {
                sample().save_photo(written.string(), c.links);
                ADD_FAILURE() << "written through " << planted;
            } catch (const std::system_error& refusal) {
                EXPECT_EQ(refusal.code(), std::errc::permission_denied);
                const std::string message = refusal.what();
                EXPECT_NE(message.find(written.string()), std::string::npos) << message;
                EXPECT_NE(message.find("\"" + planted.string() + "\" is a"), std::string::npos)
                    << message;
                EXPECT_NE(message.find("uid " + std::to_string(OTHER_USER)), std::string::npos)
                    << message;
            }
            EXPECT_EQ(contents(victim), precious);
            EXPECT_EQ(names_in(shared), shared_before);
        } else {
            sample().save_photo(written.string(), c.links);
            EXPECT_EQ(contents(victim), sample().photo_jpeg);
            EXPECT_TRUE(fs::is_symlink(planted));
        }
        EXPECT_EQ(names_in(outside), std::vector<std::string>{"precious.txt"});
        fs::remove_all(shared);
        fs::remove_all(outside);
    }
}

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
