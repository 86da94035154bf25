// The config file and the command line: what they grant, and the faults that stop the program
// before it listens.

#include <gtest/gtest.h>

#include "bridge/policy/BridgeOptions.h"
#include "bridge/policy/Config.h"
#include "tests/bridge/FieldSets.h"

namespace bridge {
namespace {

// `text` is the content of the config file, and `fault` is a part of the message, so the wording
// around it may change without breaking a case.
struct FaultCase {
    const char* what;
    const char* text;
    const char* fault;  // must appear in the message
};

class ConfigFault : public testing::TestWithParam<FaultCase> {};

TEST_P(ConfigFault, StopsWithTheFileAndTheFault) {
    // The path only labels the message here; the content comes from `text`, and no file is
    // written.
    const ConfigResult result = parse_config(GetParam().text, "/etc/tavrin/bridge.json");
    ASSERT_TRUE(!result.has_value());
    const auto& message = result.error();
    EXPECT_TRUE(message.starts_with("config /etc/tavrin/bridge.json: ")) << message;
    EXPECT_NE(message.find(GetParam().fault), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Config, ConfigFault,
    testing::Values(
        FaultCase{"NotJson", "{\"origins\": ", "not valid JSON"},
        FaultCase{"NumberOverflow", "{\"port\": 5e6369}", "not valid JSON"},
        FaultCase{"NotObject", "[1]", "not a JSON object"},
        FaultCase{"UnknownTopMember", "{\"prot\": 1}", "unknown member \"prot\""},
        FaultCase{"PortZero", "{\"port\": 0}", "\"port\""},
        FaultCase{"PortTooBig", "{\"port\": 70000}", "\"port\""},
        FaultCase{"PortText", "{\"port\": \"80\"}", "\"port\""},
        FaultCase{
            "UnknownField",
            "{\"origins\": {\"https://clinic.example\": {\"fields\": [\"name\", \"relgion\"]}}}",
            "unknown field \"relgion\""},
        FaultCase{"PhotoNotBool",
                  "{\"origins\": {\"https://clinic.example\": {\"photo\": \"yes\"}}}", "\"photo\""},
        FaultCase{"FramesNotBool", "{\"origins\": {\"https://clinic.example\": {\"frames\": 1}}}",
                  "\"frames\" of https://clinic.example is not true or false"},
        FaultCase{"UnknownGrantMember",
                  "{\"origins\": {\"https://clinic.example\": {\"feilds\": []}}}",
                  "unknown member \"feilds\""},
        FaultCase{"WildcardOrigin", "{\"origins\": {\"*\": {}}}", "\"*\" is not an origin"},
        FaultCase{"OriginWithPath", "{\"origins\": {\"https://clinic.example/\": {}}}",
                  "is not an origin"},
        FaultCase{"OriginUpperCase", "{\"origins\": {\"https://Clinic.example\": {}}}",
                  "is not an origin"},
        FaultCase{"NullOrigin", "{\"origins\": {\"null\": {}}}", "is not an origin"},
        FaultCase{"PlainHttpName", "{\"origins\": {\"http://clinic.example\": {}}}",
                  "\"http://clinic.example\" is plain http:// on another computer"},
        FaultCase{"PlainHttpAddress", "{\"origins\": {\"http://192.168.1.10:8080\": {}}}",
                  "\"http://192.168.1.10:8080\" is plain http://"},
        FaultCase{"PlainHttpLookAlike", "{\"origins\": {\"http://localhost.example\": {}}}",
                  "is plain http://"},
        FaultCase{"InsecureNotBool",
                  "{\"allow_insecure_origins\": 1, \"origins\": {\"http://a.example\": {}}}",
                  "\"allow_insecure_origins\" is not true or false"},
        FaultCase{"DuplicateOrigin",
                  "{\"origins\": {\"https://a.example\": {\"fields\": [\"name\"]}, "
                  "\"https://a.example\": {\"fields\": [\"name\", \"religion\"]}}}",
                  "the origin \"https://a.example\" is listed twice"},
        FaultCase{"DuplicatePort", "{\"port\": 24880, \"port\": 24881}", "\"port\" is given twice"},
        FaultCase{"DuplicateGrantMember",
                  "{\"origins\": {\"https://a.example\": {\"photo\": false, \"photo\": true}}}",
                  "\"photo\" is given twice"},
        FaultCase{"DefaultHttpsPort", "{\"origins\": {\"https://clinic.example:443\": {}}}",
                  "never writes the default port; write \"https://clinic.example\""},
        FaultCase{"DefaultHttpPort", "{\"origins\": {\"http://localhost:80\": {}}}",
                  "write \"http://localhost\""},
        FaultCase{"Path", "{\"origins\": {\"https://clinic.example:8443/app\": {}}}",
                  "no path, query or trailing slash; write \"https://clinic.example:8443\""},
        FaultCase{"TrailingSlash", "{\"origins\": {\"https://clinic.example/\": {}}}",
                  "write \"https://clinic.example\""},
        FaultCase{"UpperCaseSuggested", "{\"origins\": {\"https://Clinic.Example\": {}}}",
                  "lower case; write \"https://clinic.example\""},
        FaultCase{"UnclosedBracket", "{\"origins\": {\"http://[::1:8080\": {}}}",
                  "brackets do not close"},
        FaultCase{"BracketsAroundAName", "{\"origins\": {\"http://[localhost]:8080\": {}}}",
                  "IPv6 address in brackets"},
        FaultCase{"StrayBracket", "{\"origins\": {\"http://::1]:8080\": {}}}", "is not an origin"}),
    [](const auto& info) { return info.param.what; });

TEST(Config, GrantsWhatTheFileSays) {
    const ConfigResult result = parse_config(
        R"({"port": 24999, "origins": {
              "https://clinic.example": {"fields": ["nric", "name"], "photo": true},
              "http://localhost:8000": {"fields": ["religion"], "frames": true},
              "http://[::1]:8080": {"frames": false}}})",
        "bridge.json");
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto& config = *result;
    EXPECT_EQ(config.port, 24999);
    ASSERT_EQ(config.origins.size(), 3u);
    // The file lists "nric" before "name" and the expected set has them the other way round, so
    // the order in the file mustn't matter.
    EXPECT_EQ(config.origins.at("https://clinic.example"),
              (Grant{fields_of({"name", "nric"}), PhotoGrant::Granted}));
    // Leaving "photo" out means Refused, while "frames" set to true becomes AnyTop.
    EXPECT_EQ(config.origins.at("http://localhost:8000"),
              (Grant{fields_of({"religion"}), PhotoGrant::Refused, FrameGrant::AnyTop}));
    // An origin without "fields" is still listed, but with an empty set. The expected grant leaves
    // its frame member at the default, so writing "frames": false must give the same as not
    // writing it.
    EXPECT_EQ(config.origins.at("http://[::1]:8080"), (Grant{{}, PhotoGrant::Refused}));
}

TEST(Config, PlainHttpIsForThisComputerUnlessAllowed) {
    // All three spellings of this computer are covered: the name, the IPv4 loopback address and
    // the bracketed IPv6 one. The last entry shows that a port isn't required.
    const ConfigResult local = parse_config(
        R"({"origins": {"http://localhost:8000": {}, "http://127.0.0.1:8000": {},
                         "http://[::1]:8000": {}, "http://localhost": {}}})",
        "bridge.json");
    ASSERT_TRUE(local.has_value()) << local.error();
    EXPECT_EQ(local->origins.size(), 4u);

    // The same origin is a fault in the PlainHttpName case above; the switch is the only
    // difference.
    const ConfigResult allowed = parse_config(
        R"({"allow_insecure_origins": true, "origins": {"http://clinic.example": {}}})",
        "bridge.json");
    ASSERT_TRUE(allowed.has_value()) << allowed.error();
    // The setting is kept in the result as well, so code that handles the config later can tell
    // that plain http was allowed on purpose.
    EXPECT_EQ(allowed->insecure_origins, InsecureOrigins::Allowed);
    EXPECT_TRUE(allowed->origins.contains("http://clinic.example"));
}

TEST(Config, FolderIsNamedAsOne) {
    // On Linux a folder can be opened for reading and fails only at the read, so without a check
    // of its own it would look like an unreadable or empty file.
    const std::string folder = testing::TempDir();
    const ConfigResult result = load_config(folder);
    ASSERT_TRUE(!result.has_value());
    // Full equality, so the path must come back just as it was passed, with any separator at its
    // end.
    EXPECT_EQ(result.error(), "config " + folder + ": is a folder, not a file");
}

TEST(Config, UnreadableFileIsNamed) {
    // A missing file is an error here because the caller named it. When the usual places are
    // searched instead, finding nothing is a valid result that grants nothing.
    const ConfigResult result = load_config("/nonexistent/bridge.json");
    ASSERT_TRUE(!result.has_value());
    EXPECT_EQ(result.error(), "config /nonexistent/bridge.json: cannot be read");
}


// `usage_fault` decides the expected outcome: null wants Options, and any text wants a UsageError
// whose message contains it.
struct OptionsCase {
    const char* what;
    std::vector<std::string> args;
    const char* usage_fault;  // null: parses
};

class ParseOptions : public testing::TestWithParam<OptionsCase> {};

TEST_P(ParseOptions, ParsesOrNamesTheFault) {
    const ParsedOptions parsed = parse_options(GetParam().args);
    // The result is a variant that can also be a HelpRequest, which fails in either branch.
    if (GetParam().usage_fault == nullptr) {
        EXPECT_TRUE(std::holds_alternative<Options>(parsed));
    } else {
        // This has to be an ASSERT: std::get throws when the variant holds another alternative, so
        // the test must stop before it.
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
        EXPECT_NE(std::get<UsageError>(parsed).message.find(GetParam().usage_fault),
                  std::string::npos)
            << std::get<UsageError>(parsed).message;
    }
}

// "Everything" mixes both spellings, "--port 8080" and "--allow-origin=...", and repeats
// --allow-origin, which must collect values rather than fail. Origins from the command line obey
// the same rules as those in the file: the wildcard, plain http on another computer and the
// default port are all refused, and the plain http message points to the config's
// allow_insecure_origins. A bare 8080 isn't taken for a port, and --bind and --host are unknown,
// so neither can choose the listening address.
INSTANTIATE_TEST_SUITE_P(
    Options, ParseOptions,
    testing::Values(OptionsCase{"Nothing", {}, nullptr},
                    OptionsCase{"Everything",
                                {"--port", "8080", "--allow-origin=http://localhost:8000",
                                 "--allow-origin", "https://a.example", "--config", "x.json"},
                                nullptr},
                    OptionsCase{"PortZero", {"--port", "0"}, "--port"},
                    OptionsCase{"PortWord", {"--port=http"}, "--port"},
                    OptionsCase{"NoValue", {"--config"}, "needs a value"},
                    OptionsCase{"Bind", {"--bind", "0.0.0.0"}, "unknown argument: --bind"},
                    OptionsCase{"Host", {"--host=0.0.0.0"}, "unknown argument"},
                    OptionsCase{"Wildcard", {"--allow-origin", "*"}, "--allow-origin '*'"},
                    OptionsCase{"PlainHttp",
                                {"--allow-origin", "http://clinic.example"},
                                "allow_insecure_origins"},
                    OptionsCase{"DefaultPort",
                                {"--allow-origin", "https://clinic.example:443"},
                                "write \"https://clinic.example\""},
                    OptionsCase{"Positional", {"8080"}, "unknown argument: 8080"}),
    [](const auto& info) { return info.param.what; });

TEST(ParseOptions, HelpWins) {
    // The -h comes last, after a complete option, and must still turn the whole result into a
    // HelpRequest.
    EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse_options({"--port", "1", "-h"})));
}

TEST(MakePolicy, PortFromOptionThenConfigThenDefault) {
    // A new Config has no port, which is different from any number, so make_policy can tell "not
    // given" apart and move on to the default.
    Config config;
    EXPECT_EQ(make_policy(Options{}, config).port, DEFAULT_PORT);
    config.port = 25000;
    EXPECT_EQ(make_policy(Options{}, config).port, 25000);
    Options options;
    options.port = 26000;
    // The config still says 25000 here, so 26000 shows the option winning over a port that is set,
    // not merely filling a gap.
    EXPECT_EQ(make_policy(options, config).port, 26000);
}

TEST(MakePolicy, AllowOriginGrantsEverythingOverTheConfig) {
    Config config;
    // This origin is also named by --allow-origin below, so its narrow grant must be replaced as a
    // whole. The second origin isn't named there and must keep exactly what the config gave it.
    config.origins["http://localhost:8000"] = Grant{fields_of({"name"}), PhotoGrant::Refused};
    config.origins["https://clinic.example"] = Grant{fields_of({"nric"}), PhotoGrant::Refused};
    Options options;
    options.allow_origins = {"http://localhost:8000"};
    const Policy policy = make_policy(options, config);
    EXPECT_EQ(policy.origins.at("http://localhost:8000"), full_grant());
    // Comparing with full_grant() alone would pass whatever that holds, so the count pins it down.
    // When the number of fields changes, this number has to change with it.
    EXPECT_EQ(policy.origins.at("http://localhost:8000").fields.size(), 21u);
    EXPECT_EQ(policy.origins.at("https://clinic.example"),
              (Grant{fields_of({"nric"}), PhotoGrant::Refused}));
}

TEST(MakePolicy, NoBrowserOriginByDefault) {
    // With neither a config nor an option the list of origins is empty, so access for a web page
    // is something that has to be granted.
    EXPECT_TRUE(make_policy(Options{}, Config{}).origins.empty());
}

}  // namespace
}  // namespace bridge
