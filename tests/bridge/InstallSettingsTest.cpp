// The machine config an unattended install writes from ORIGINS, CONFIG and PORT: a bad value is a
// fault naming the property (so the install stops), and what is written is what the bridge reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bridge/policy/Config.h"
#include "bridge/policy/InstallSettings.h"
#include "card/Fields.h"
#include "tests/bridge/FieldSets.h"

namespace bridge {
namespace {


// Takes the properties through both halves: install_settings produces the text, then parse_config,
// the bridge's own parser, reads it back. Tests therefore compare the resulting Config and not the
// layout of the JSON. On failure it records the reason and returns a default Config, because
// gtest's ASSERT macros cannot be used in a function that returns a value.
Config written_config(const InstallProperties& properties) {
    const InstallSettings settings = install_settings(properties);
    const auto* text = std::get_if<SettingsText>(&settings);
    // Null covers both other outcomes, KeepSettings and SettingsFault, so a test that expects
    // either of those has to call install_settings itself.
    if (text == nullptr) {
        ADD_FAILURE() << "nothing written";
        return {};
    }
    ConfigResult read_back = parse_config(text->json, "bridge.json");
    if (!read_back) {
        ADD_FAILURE() << read_back.error() << "\n" << text->json;
        return {};
    }
    return *read_back;
}

/// A config file in a folder of its own, removed with the fixture.
class InstallSettingsFile : public testing::Test {
  protected:
    // Initialised while the fixture is being built, when gtest already knows the current test; its
    // name in the path keeps tests of this fixture from sharing a folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   (std::string("install-settings-") +
                                    testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // Returns the full path, ready to be used as the CONFIG property. The stream is a temporary
    // that closes at the end of its statement, so the text is on disk before the path is handed
    // out; binary mode keeps line ends as they are in the literal.
    std::string file(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    }
};

// With all three properties empty the result is KeepSettings, which is distinct from an empty
// config: writing one would replace the grants already in place.
TEST(InstallSettings, NoPropertyKeepsWhatTheAdministratorWrote) {
    EXPECT_TRUE(std::holds_alternative<KeepSettings>(install_settings({})));
}

TEST(InstallSettings, EachOriginGetsEveryFieldAndThePhoto) {
    // The spaces before, between and after the origins are deliberate: they separate values and
    // must not yield empty origins, hence exactly two entries below.
    const Config config = written_config(
        InstallProperties{"  https://his.clinic.example http://127.0.0.1:8000 ", "", ""});
    // A PORT that was not given must stay absent from the written config, not appear as 0 or as
    // some default.
    EXPECT_FALSE(config.port);
    ASSERT_EQ(config.origins.size(), 2u);
    for (const char* origin : {"https://his.clinic.example", "http://127.0.0.1:8000"}) {
        // Asserted, not expected, since the next line dereferences the result of find.
        ASSERT_TRUE(config.origins.contains(origin)) << origin;
        EXPECT_EQ(config.origins.find(origin)->second, full_grant()) << origin;
    }
}

TEST(InstallSettings, PortAloneWritesThePort) {
    // The reverse of the test above: a port without origins is a valid config and grants nothing
    // to anyone.
    const Config config = written_config(InstallProperties{"", "", "24999"});
    EXPECT_EQ(config.port, 24999);
    EXPECT_TRUE(config.origins.empty());
}

// Looks at the raw text, because order is lost once the fields are parsed into a grant. Each key
// of FIELD_TABLE must be found further on than the one before it.
TEST(InstallSettings, GrantedFieldsAreWrittenInRecordOrder) {
    const InstallSettings settings =
        install_settings(InstallProperties{"https://clinic.example", "", ""});
    const std::string& json = std::get<SettingsText>(settings).json;
    // Zero works as the start because a JSON object opens with a brace, so even the first key
    // stands at a position above 0.
    std::size_t last = 0;
    for (const mykad::FieldSpec& spec : mykad::FIELD_TABLE) {
        const std::string key(spec.key);
        // The quotes are part of the search so that a key which is also a piece of a longer key
        // does not match inside it.
        const std::size_t at = json.find("\"" + key + "\"");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
}

// Shows how the three properties combine: PORT replaces the file's port (24001 becomes 24002), and
// ORIGINS adds to the file's origins, 2 + 1 = 3. Origins already in the file keep their narrower
// grants; only the added one gets the full grant.
TEST_F(InstallSettingsFile, ConfigIsTakenWithPortAndOriginsOnTop) {
    const std::string config = file("given.json", R"({"port": 24001, "origins": {
        "https://clinic.example": {"fields": ["name"], "photo": false},
        "https://portal.example": {"fields": ["nric"], "frames": true}}})");
    const Config written =
        written_config(InstallProperties{"https://bank.example", config, "24002"});
    EXPECT_EQ(written.port, 24002);
    ASSERT_EQ(written.origins.size(), 3u);
    EXPECT_EQ(written.origins.find("https://clinic.example")->second,
              (Grant{.fields = fields_of({"name"}), .photo = PhotoGrant::Refused}));
    // The file says nothing about a photo for this origin, so its grant must equal one whose photo
    // is left at Grant's default.
    EXPECT_EQ(written.origins.find("https://portal.example")->second,
              (Grant{.fields = fields_of({"nric"}), .frames = FrameGrant::AnyTop}));
    EXPECT_EQ(written.origins.find("https://bank.example")->second, full_grant());
}

// The trailing slash makes the origin invalid. The fault has to surface at install time, with
// CONFIG in front to name the property and the file's name inside to show where to look.
TEST_F(InstallSettingsFile, ConfigThatTheBridgeWouldRefuseIsAFault) {
    const std::string config = file("bad.json", R"({"origins": {"https://clinic.example/": {}}})");
    const InstallSettings settings = install_settings(InstallProperties{"", config, ""});
    ASSERT_TRUE(std::holds_alternative<SettingsFault>(settings));
    const std::string& message = std::get<SettingsFault>(settings).message;
    EXPECT_TRUE(message.starts_with("CONFIG: config ")) << message;
    EXPECT_NE(message.find("bad.json"), std::string::npos) << message;
}

// An administrator's config that allows a plain http:// site keeps allowing it once the install
// has added its origins: otherwise the bridge would refuse to start on what was written.
TEST_F(InstallSettingsFile, ConfigThatAllowsInsecureOriginsKeepsDoingSo) {
    const std::string config = file("lab.json", R"({"allow_insecure_origins": true, "origins": {
        "http://lab.clinic.example": {"fields": ["name"], "photo": false}}})");
    const Config written =
        written_config(InstallProperties{"http://ward.clinic.example", config, ""});
    EXPECT_EQ(written.insecure_origins, InsecureOrigins::Allowed);
    EXPECT_EQ(written.origins.size(), 2u);
}

// One bad set of properties and the start of the message it must produce; what becomes the test's
// name, so it may hold only letters, digits and underscores.
struct FaultCase {
    const char* what;
    InstallProperties properties;
    const char* fault;  // the message begins with it
};

class InstallSettingsFault : public testing::TestWithParam<FaultCase> {};

// Only the beginning is compared, so the wording after the property and value can change without
// touching the cases.
TEST_P(InstallSettingsFault, NamesThePropertyAndTheValue) {
    const InstallSettings settings = install_settings(GetParam().properties);
    ASSERT_TRUE(std::holds_alternative<SettingsFault>(settings));
    const std::string& message = std::get<SettingsFault>(settings).message;
    EXPECT_TRUE(message.starts_with(GetParam().fault)) << message;
}

// ORIGINS is split at spaces alone, so a comma-joined pair is reported as one bad value, and in
// Quote the first piece ends in its own quote mark, which gives the doubled one in the message.
// TrailingSlash puts a good origin first to show that the bad one is named. The port cases sit
// just outside the range at 0 and 65536, and "80a" and "+80" show that a number with anything but
// digits is refused whole.
INSTANTIATE_TEST_SUITE_P(
    Properties, InstallSettingsFault,
    testing::Values(
        FaultCase{"OnlySpaces", InstallProperties{"   ", "", ""}, "ORIGINS holds no origin"},
        FaultCase{"TrailingSlash",
                  InstallProperties{"https://ok.example https://his.clinic.example/", "", ""},
                  "ORIGINS: \"https://his.clinic.example/\" is not an origin"},
        FaultCase{"NoScheme", InstallProperties{"his.clinic.example", "", ""},
                  "ORIGINS: \"his.clinic.example\" is not an origin"},
        FaultCase{"CommaSeparated",
                  InstallProperties{"https://a.example,https://b.example", "", ""},
                  "ORIGINS: \"https://a.example,https://b.example\" is not an origin"},
        FaultCase{"UpperCase", InstallProperties{"https://HIS.example", "", ""},
                  "ORIGINS: \"https://HIS.example\" is not an origin"},
        FaultCase{"Quote", InstallProperties{"https://a.example\" --port 1", "", ""},
                  "ORIGINS: \"https://a.example\"\" is not an origin"},
        FaultCase{"PlainHttpElsewhere", InstallProperties{"http://his.clinic.example", "", ""},
                  "ORIGINS: \"http://his.clinic.example\" is plain http:// on another computer"},
        FaultCase{"PortZero", InstallProperties{"", "", "0"},
                  "PORT \"0\" is not a number from 1 to 65535"},
        FaultCase{"PortTooBig", InstallProperties{"", "", "65536"}, "PORT \"65536\""},
        FaultCase{"PortText", InstallProperties{"", "", "80a"}, "PORT \"80a\""},
        FaultCase{"PortSigned", InstallProperties{"", "", "+80"}, "PORT \"+80\""},
        FaultCase{"MissingConfig", InstallProperties{"", "/nonexistent/bridge.json", ""},
                  "CONFIG: config /nonexistent/bridge.json: cannot be read"}),
    [](const auto& info) { return info.param.what; });

}  // namespace
}  // namespace bridge
