// Where the config is looked for without --config, and the rule between the machine's file and
// the user's, on real files in a temporary folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "bridge/policy/ConfigPlaces.h"
#include "tests/bridge/FieldSets.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;

// The map moves into the closure, so the returned function owns its values and doesn't depend on
// the argument living on. A name that isn't in the map comes back as nullopt, which is how a case
// says that a variable is unset.
Environment fake_environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        if (const auto found = values.find(name); found != values.end()) {
            return found->second;
        }
        return std::nullopt;
    };
}

// One environment and the user place expected from it, where nullopt expects no user place at all.
// `what` ends up in the test's name, so it must be letters and digits only and unique within its
// suite.
struct PlacesCase {
    const char* what;
    std::map<std::string, std::string> env;
    std::optional<fs::path> user;
};

class Places : public testing::TestWithParam<PlacesCase> {};

// The machine place is the same in every case of a platform: on Windows it follows ProgramData,
// which is why both cases there set that to the same folder, and on Linux no variable moves it.
TEST_P(Places, FollowTheEnvironment) {
    const ConfigPlaces places = config_places(fake_environment(GetParam().env));
#ifdef _WIN32
    EXPECT_EQ(places.machine, fs::path("D:\\Data\\Tavrin\\bridge.json"));
#else
    EXPECT_EQ(places.machine, fs::path("/etc/mykad-bridge/bridge.json"));
#endif
    EXPECT_EQ(places.user, GetParam().user);
}

#ifdef _WIN32
// Without APPDATA there is no user place, yet the machine place still has to come out right.
INSTANTIATE_TEST_SUITE_P(
    Windows, Places,
    testing::Values(
        PlacesCase{"AppData",
                   {{"ProgramData", "D:\\Data"}, {"APPDATA", "C:\\Users\\Siti\\AppData\\Roaming"}},
                   fs::path("C:\\Users\\Siti\\AppData\\Roaming\\mykad-bridge\\bridge.json")},
        PlacesCase{"NoAppData", {{"ProgramData", "D:\\Data"}}, std::nullopt}),
    [](const auto& info) { return info.param.what; });
#else
// An absolute XDG_CONFIG_HOME wins over HOME. A relative one counts as unset: "conf" with HOME at
// /home/siti gives /home/siti/.config, not a folder below conf. A relative HOME leaves nothing to
// fall back on, so the result is nullopt rather than a path that would change with the working
// directory.
INSTANTIATE_TEST_SUITE_P(
    Linux, Places,
    testing::Values(PlacesCase{"XdgConfigHome",
                               {{"XDG_CONFIG_HOME", "/srv/conf"}, {"HOME", "/home/siti"}},
                               fs::path("/srv/conf/mykad-bridge/bridge.json")},
                    PlacesCase{"HomeDefault",
                               {{"HOME", "/home/siti"}},
                               fs::path("/home/siti/.config/mykad-bridge/bridge.json")},
                    PlacesCase{"RelativeXdgIsIgnored",
                               {{"XDG_CONFIG_HOME", "conf"}, {"HOME", "/home/siti"}},
                               fs::path("/home/siti/.config/mykad-bridge/bridge.json")},
                    PlacesCase{"NoHome", {}, std::nullopt},
                    PlacesCase{"RelativeHome", {{"HOME", "siti"}}, std::nullopt}),
    [](const auto& info) { return info.param.what; });
#endif

/// A machine place and a user place inside a fresh temporary folder, either file written or not.
class ConfigRule : public testing::Test {
  protected:
    // Only the paths are set here. Neither file nor its folder exists until a test calls write, so
    // a test that writes nothing sees both places empty.
    void SetUp() override {
        // Naming the folder after the running test keeps tests from sharing files. For a
        // parameterised test the name holds a slash, as in PickOneFile/Neither, so root_ then lies
        // one folder deeper.
        root_ = fs::path(testing::TempDir()) /
                ("config-places-" +
                 std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was killed before TearDown leaves its files behind, and an old bridge.json
        // would change which file is chosen.
        fs::remove_all(root_);
        // The two files share a name and differ in their folders, so a message can be tied to one
        // of them by its folder, and a folder's mode can be changed without touching the other
        // place.
        places_.machine = root_ / "etc" / "bridge.json";
        places_.user = root_ / "home" / "bridge.json";
    }
    void TearDown() override { fs::remove_all(root_); }

    /// The file and its folder writable by their owner alone, whatever the umask.
    static void write(const fs::path& file, const std::string& text) {
        // The folder has to come first, since opening an ofstream doesn't create one.
        fs::create_directories(file.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the mode changes and before any test loads the file.
        std::ofstream(file, std::ios::binary) << text;
        // Only the write bits of group and others are taken away. Under a umask of 002 the file
        // would start as 0664 and its folder as 0775, and load_chosen would refuse them for a
        // reason the test isn't about.
        fs::permissions(file.parent_path(), fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        fs::permissions(file, fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }

    fs::path root_;
    ConfigPlaces places_;
};

// It names no port and no photo, so anything that leaked in from the user's file would show up as
// a difference.
constexpr const char* MACHINE_GRANTS =
    R"({"origins": {"https://clinic.example": {"fields": ["name"]}}})";
// Wider than the machine's in every way: more fields, the photo, another origin, another port.
constexpr const char* USER_GRANTS =
    R"({"port": 24999, "origins": {"https://clinic.example": {"fields": ["name", "religion"],
        "photo": true}, "https://other.example": {"fields": ["nric"]}}})";

// `machine` and `user` say which files are written, `given` whether a path is passed as if by
// --config, and `scope` which of them must win.
struct RuleCase {
    const char* what;
    bool machine;
    bool user;
    bool given;
    ConfigScope scope;
};

// Adding the parameter here rather than to ConfigRule lets the plain TEST_F tests below use the
// same folders without one.
class ConfigRuleCases : public ConfigRule, public testing::WithParamInterface<RuleCase> {};

TEST_P(ConfigRuleCases, PickOneFile) {
    const RuleCase& c = GetParam();
    if (c.machine) {
        write(places_.machine, MACHINE_GRANTS);
    }
    if (c.user) {
        write(*places_.user, USER_GRANTS);
    }
    // This file is never written: a given path must be chosen by its name alone, before anyone
    // knows whether it can be read.
    const fs::path given = root_ / "given.json";
    const ConfigChoice choice =
        choose_config(c.given ? std::optional(given) : std::nullopt, places_);
    EXPECT_EQ(choice.scope, c.scope);
    switch (c.scope) {
        case ConfigScope::Given:
            EXPECT_EQ(choice.file, given);
            break;
        case ConfigScope::Machine:
            EXPECT_EQ(choice.file, places_.machine);
            // `overruled` names the user's file only when that file exists and lost. In
            // MachineOnly places_.user still holds a path, but nothing lies there, so nullopt is
            // expected.
            EXPECT_EQ(choice.overruled, c.user ? places_.user : std::nullopt);
            break;
        case ConfigScope::User:
            EXPECT_EQ(choice.file, places_.user);
            break;
        case ConfigScope::None:
            EXPECT_EQ(choice.file, std::nullopt);
            break;
    }
}

// The case with a given path has both other files present, so it shows the given one beating each
// of them.
INSTANTIATE_TEST_SUITE_P(
    Rule, ConfigRuleCases,
    testing::Values(RuleCase{"Neither", false, false, false, ConfigScope::None},
                    RuleCase{"UserOnly", false, true, false, ConfigScope::User},
                    RuleCase{"MachineOnly", true, false, false, ConfigScope::Machine},
                    RuleCase{"BothMachineWins", true, true, false, ConfigScope::Machine},
                    RuleCase{"GivenOverridesBoth", true, true, true, ConfigScope::Given}),
    [](const auto& info) { return info.param.what; });

TEST_F(ConfigRule, UserFileCannotWidenTheMachinePolicy) {
    write(places_.machine, MACHINE_GRANTS);
    write(*places_.user, USER_GRANTS);
    const auto loaded = load_chosen(choose_config(std::nullopt, places_), places_);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    const auto& [config, note] = *loaded;
    // The machine's file says nothing about a port. An empty port here shows that the two files
    // aren't merged, or the user's 24999 would have filled the gap.
    EXPECT_EQ(config.port, std::nullopt);
    ASSERT_EQ(config.origins.size(), 1u);
    // The whole grant is compared, so an added "religion" or photo from the user's file fails here
    // even though the origin is the same.
    EXPECT_EQ(config.origins.at("https://clinic.example"),
              (Grant{fields_of({"name"}), PhotoGrant::Refused}));
    // Loading succeeds although the user's file is put aside, so the note rather than an error has
    // to say so.
    EXPECT_NE(note.find("machine"), std::string::npos) << note;
    EXPECT_NE(note.find(places_.user->filename().string()), std::string::npos) << note;
}

TEST_F(ConfigRule, BrokenMachineFileStopsRatherThanFallingBackToTheUsers) {
    // The text breaks off inside the object, so it can't be parsed. The user's file is valid,
    // which means a successful load could only come from falling back to it.
    write(places_.machine, "{\"origins\": ");
    write(*places_.user, USER_GRANTS);
    const auto loaded = load_chosen(choose_config(std::nullopt, places_), places_);
    ASSERT_TRUE(!loaded.has_value());
    // Of the two places only the machine's lies in the folder "etc", so this ties the error to the
    // right file.
    EXPECT_NE(loaded.error().find("etc"), std::string::npos) << loaded.error();
}

TEST_F(ConfigRule, MachinePlaceThatIsNotAFileStopsToo) {
    fs::create_directories(places_.machine);  // a folder where the file should be
    // The user's file would load if the folder were taken for a missing machine file, so a failed
    // load shows that something at the machine place is enough to rule the user's file out.
    write(*places_.user, USER_GRANTS);
    const auto loaded = load_chosen(choose_config(std::nullopt, places_), places_);
    EXPECT_TRUE(!loaded.has_value());
}

TEST_F(ConfigRule, UsersFileAloneIsThePolicy) {
    // The same text that is overruled elsewhere counts in full here, port and both origins,
    // because no machine file exists.
    write(*places_.user, USER_GRANTS);
    const auto loaded = load_chosen(choose_config(std::nullopt, places_), places_);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    const Config& config = loaded->config;
    EXPECT_EQ(config.port, 24999);
    EXPECT_EQ(config.origins.size(), 2u);
}

#ifndef _WIN32
// As ssh with its own files: a policy that another user could have written is no policy.
TEST_F(ConfigRule, AFileOrFolderOthersMayWriteIsRefusedAndNamed) {
    // `folder_at_fault` picks the path that the error must name. It defaults to false, so only the
    // folder rows set it.
    struct Case {
        const char* what;
        fs::perms file_mode;
        fs::perms folder_mode;
        const char* fault;  // a part of the error, "" when the file loads
        bool folder_at_fault = false;
    };
    // In octal these are 0600, 0700, 0044 and 0055. So rw | read_all is 0644 and rwx | enter_all
    // is 0755, and adding group_write (0020) gives the 0664 and 0775 in the expected messages.
    const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms rwx = fs::perms::owner_all;
    const fs::perms read_all = fs::perms::group_read | fs::perms::others_read;
    const fs::perms enter_all = read_all | fs::perms::group_exec | fs::perms::others_exec;
    // Each refused row spoils either the file or the folder and leaves the other acceptable, so
    // the error can have one cause only. The last row shows that the sticky bit is no excuse: it
    // limits deleting and renaming, but others could still create files in the folder.
    const Case cases[] = {
        {"owner only", rw | read_all, rwx | enter_all, ""},
        {"private", rw, rwx, ""},
        {"group-writable file", rw | read_all | fs::perms::group_write, rwx | enter_all,
         "is writable by its group (mode 0664)"},
        {"world-writable file", rw | read_all | fs::perms::others_write, rwx | enter_all,
         "is writable by every user (mode 0646)"},
        {"group-writable folder", rw | read_all, rwx | enter_all | fs::perms::group_write,
         "is writable by its group (mode 0775)", true},
        {"world-writable folder", rw | read_all, rwx | enter_all | fs::perms::others_write,
         "is writable by every user (mode 0757)", true},
        {"sticky world-writable folder", rw | read_all,
         rwx | enter_all | fs::perms::others_write | fs::perms::sticky_bit,
         "is writable by every user (mode 1757)", true},
    };
    // Every row runs for both scopes, since the user's own file is held to the same rule as the
    // machine's.
    for (const ConfigScope scope : {ConfigScope::Machine, ConfigScope::User}) {
        for (const Case& c : cases) {
            const fs::path file = scope == ConfigScope::Machine ? places_.machine : *places_.user;
            // write sets modes of its own, so the row's modes must be set after it. They replace
            // the old bits outright, which makes the mode in the message exact whatever the umask.
            write(file, MACHINE_GRANTS);
            fs::permissions(file, c.file_mode);
            fs::permissions(file.parent_path(), c.folder_mode);
            // The choice is built by hand so that the scope is the loop's, not whatever
            // choose_config would decide.
            const auto loaded = load_chosen(ConfigChoice{scope, file, std::nullopt}, places_);
            // The result is already held in `loaded`, so the folder can go before the checks, and
            // no mode carries over into the next row.
            fs::permissions(file.parent_path(), rwx);
            fs::remove_all(file.parent_path());
            if (*c.fault == '\0') {
                EXPECT_TRUE(loaded.has_value()) << c.what << ": " << loaded.error();
                continue;
            }
            ASSERT_TRUE(!loaded.has_value()) << c.what;
            const std::string& fault = loaded.error();
            // The error opens with the config's path even when the folder is to blame; the check
            // on `named` below tells the two apart.
            EXPECT_TRUE(fault.starts_with("config " + file.string() + ": not trusted: "))
                << c.what << ": " << fault;
            EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
            const std::string named = c.folder_at_fault
                                          ? "the folder " + file.parent_path().string() + " is"
                                          : "the file " + file.string() + " is";
            EXPECT_NE(fault.find(named), std::string::npos) << c.what << ": " << fault;
        }
    }
}

TEST_F(ConfigRule, AFileOfAnotherUserIsRefusedAndNamed) {
    // Running as root also makes root "this user", which is why the expected message ends in uid
    // 0.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    write(places_.machine, MACHINE_GRANTS);
    // write has already cleared the write bits of group and others, so the owner is the only thing
    // left to object to.
    ASSERT_EQ(::chown(places_.machine.c_str(), 65534, 65534), 0);
    const auto loaded = load_chosen(choose_config(std::nullopt, places_), places_);
    ASSERT_TRUE(!loaded.has_value());
    EXPECT_NE(loaded.error().find(
                  "bridge.json is owned by uid 65534, who is neither root nor this user (uid 0)"),
              std::string::npos)
        << loaded.error();
}

// A file named on the command line is the caller's own choice, wherever it lies.
TEST_F(ConfigRule, AGivenFileIsTheCallersChoice) {
    write(places_.machine, MACHINE_GRANTS);
    // In the Machine scope this folder mode is refused. The same path is then passed as the given
    // file, so the way it was chosen is all that makes it load.
    fs::permissions(places_.machine.parent_path(), fs::perms::others_write, fs::perm_options::add);
    const auto loaded = load_chosen(choose_config(places_.machine, places_), places_);
    EXPECT_TRUE(loaded.has_value()) << loaded.error();
}
#endif

TEST_F(ConfigRule, NoFileGrantsNothing) {
    const auto loaded = load_chosen(choose_config(std::nullopt, places_), places_);
    // A missing file is no error, unlike a broken one: the load succeeds with an empty config, and
    // the note tells the two apart.
    ASSERT_TRUE(loaded.has_value());
    const auto& [config, note] = *loaded;
    EXPECT_TRUE(config.origins.empty());
    EXPECT_NE(note.find("none found"), std::string::npos) << note;
}

}  // namespace
}  // namespace bridge
