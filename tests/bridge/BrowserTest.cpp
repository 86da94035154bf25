// The demo registration page in a real browser (Debian's Chromium, headless, driven by
// Selenium), with the virtual card: through the bridge, and through the extension and mykad-host
// with the bridge not running. The form fills itself when the card goes in, with the values and
// photo mykad reads; a page of an origin that is not allowed cannot read at all, whatever origin
// it claims; a granted one gets no field it lacks; and without the extension the same page falls
// back to the bridge, which gives the same record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bridge/PcscCardAccess.h"
#include "bridge/http/Limits.h"
#include "bridge/http/Server.h"
#include "card/Fields.h"
#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tests/bridge/HttpClient.h"
#include "tests/support/Subprocess.h"

namespace bridge {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using bridge_test::decode_base64;
using bridge_test::RawClient;

constexpr const char* PAGE_ORIGIN = "http://127.0.0.1:8000";

struct PipeCloser {
    void operator()(std::FILE* pipe) const { pclose(pipe); }
};

/// The next line the driver prints, without its line break; empty at its end.
std::string next_line(std::FILE* pipe) {
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF && c != '\n';) {
        line += static_cast<char>(c);
    }
    return line;
}

/// What mykad reads from the demo card: the record, and the photo's bytes.
struct MykadRead {
    json record;
    std::string photo;
};

MykadRead read_with_mykad(const std::string& name) {
    const std::string photo_path = testing::TempDir() + name + "-photo.jpg";
    const testing_support::ProgramResult mykad =
        testing_support::run_program({TAVRIN_BUILD_DIR "/mykad", "--photo", photo_path});
    EXPECT_EQ(mykad.exit_status, 0) << mykad.err;
    std::ifstream photo_file(photo_path, std::ios::binary);
    return {json::parse(mykad.out), {std::istreambuf_iterator<char>(photo_file), {}}};
}

/// The driver, started with `arguments`; its first line tells whether a browser runs at all.
struct Driver {
    explicit Driver(const std::string& arguments, const std::string& environment = "") {
        const std::string command = environment +
                                    " /usr/bin/python3 " TAVRIN_SOURCE_DIR
                                    "/tests/bridge/demo_page_driver.py " +
                                    arguments + " 2>&1";
        pipe.reset(popen(command.c_str(), "r"));
    }
    /// The next line of the given tag, parsed; a failure naming the line that came instead.
    json next(const std::string& tag) {
        const std::string line = next_line(pipe.get());
        if (!line.starts_with(tag + " ")) {
            ADD_FAILURE() << "expected " << tag << ", got: " << line << "\n"
                          << next_line(pipe.get());
            return json();
        }
        return json::parse(line.substr(tag.size() + 1));
    }
    std::unique_ptr<std::FILE, PipeCloser> pipe;
};

/// Every value of `form` is mykad's, and its photo is mykad's byte for byte.
void expect_filled_like_mykad(const json& form, const MykadRead& expected) {
    EXPECT_EQ(form["state"], "filled") << form["status"];
    for (const auto& [key, value] : expected.record.items()) {
        const std::string shown = value.is_null()     ? ""
                                  : value.is_string() ? value.get<std::string>()
                                                      : value.dump();
        EXPECT_EQ(form["values"][key], shown) << key;
    }
    const std::string prefix = "data:image/jpeg;base64,";
    const std::string src = form["photo"];
    ASSERT_TRUE(src.starts_with(prefix)) << src.substr(0, 40);
    EXPECT_EQ(decode_base64(std::string_view(src).substr(prefix.size())), expected.photo);
}

/// A server on the stack's card with the demo page's origin granted everything, running until
/// the end of the scope.
class RunningBridge {
  public:
    RunningBridge()
        : server_(policy(), card_, Limits{},
                  [this](std::string_view line) {
                      std::lock_guard lock(mutex_);
                      log_ += std::string(line) + "\n";
                  }),
          thread_([this] { server_.run(); }) {}
    ~RunningBridge() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }
    std::uint16_t port() const { return server_.port(); }
    std::string log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

  private:
    static Policy policy() {
        Policy policy;
        policy.port = 0;
        policy.origins[PAGE_ORIGIN] = full_grant();
        return policy;
    }
    PcscCardAccess card_;
    mutable std::mutex mutex_;
    std::string log_;
    Server server_;
    std::thread thread_;
};

/// Every field key, as a config's "fields" list holds them.
std::string all_fields() {
    std::string text;
    for (const mykad::FieldSpec& spec : mykad::FIELD_TABLE) {
        text += (text.empty() ? "\"" : ", \"") + std::string(spec.key) + "\"";
    }
    return text;
}

TEST(DemoPage, FillsFromTheInsertedCardAndRefusesOtherOrigins) {
    SIM_REQUIRE_STACK();
    sim::TestStack& stack = *sim::TestStack::instance();
    stack.restore();
    const MykadRead expected = read_with_mykad("browser-mykad");

    stack.card(0).pull();
    RunningBridge bridge;
    Driver driver(std::string(TAVRIN_SOURCE_DIR) + " " + bridge.url());
    std::string line = next_line(driver.pipe.get());
    if (line.starts_with("unavailable: ")) {
        GTEST_SKIP() << "browser unavailable: " << line.substr(13);
    }
    ASSERT_EQ(line, "waiting");
    stack.card(0).insert(sim::demo_profile());

    const json form = driver.next("form");
    EXPECT_EQ(form["channel"], "bridge");
    expect_filled_like_mykad(form, expected);

    const json foreign = driver.next("foreign");
    EXPECT_TRUE(foreign.contains("failed")) << foreign;
    EXPECT_NE(bridge.log().find("GET /v1/readers 403 origin=http://127.0.0.1:8001"),
              std::string::npos)
        << bridge.log();
}

TEST(DemoPage, ThroughTheExtensionWithoutTheBridgeAndBackToTheBridgeWithoutTheExtension) {
    SIM_REQUIRE_STACK();
    sim::TestStack& stack = *sim::TestStack::instance();
    stack.restore();
    const MykadRead expected = read_with_mykad("extension-mykad");

    // The host is started by the browser with no options: it finds this as the user's config.
    const std::string config_home = testing::TempDir() + "extension-config";
    std::filesystem::create_directories(config_home + "/mykad-bridge");
    std::ofstream(config_home + "/mykad-bridge/bridge.json")
        << R"({"origins": {"http://127.0.0.1:8000": {"fields": [)" << all_fields()
        << R"(], "photo": true}, "http://127.0.0.1:8002": {"fields": ["name", "nric"]}}})";

    stack.card(0).pull();
    json through_extension;
    {
        Driver driver(std::string("--extension ") + TAVRIN_SOURCE_DIR +
                          " " TAVRIN_BUILD_DIR "/browser/native-host/built/org.tavrin.mykad.json",
                      "XDG_CONFIG_HOME=" + config_home);
        std::string line = next_line(driver.pipe.get());
        if (line.starts_with("unavailable: ")) {
            GTEST_SKIP() << "browser unavailable: " << line.substr(13);
        }
        ASSERT_EQ(line, "waiting") << next_line(driver.pipe.get());
        stack.card(0).insert(sim::demo_profile());

        const json form = driver.next("form");
        EXPECT_EQ(form["channel"], "extension");
        expect_filled_like_mykad(form, expected);

        through_extension = driver.next("read");
        EXPECT_EQ(through_extension["channel"], "extension");
        EXPECT_EQ(through_extension["answer"]["record"], expected.record) << through_extension;

        const json foreign = driver.next("foreign");
        EXPECT_EQ(foreign["channel"], "extension") << foreign;
        EXPECT_EQ(foreign["status"], 403) << foreign;
        EXPECT_EQ(foreign["claimed"]["error"]["status"], 403) << foreign;
        EXPECT_FALSE(foreign["claimed"].contains("ok")) << foreign;

        const json narrow = driver.next("narrow");
        EXPECT_EQ(narrow["lacking"]["status"], 403) << narrow;
        EXPECT_EQ(narrow["lacking"]["message"],
                  "The field \"religion\" is not granted to http://127.0.0.1:8002.")
            << narrow;
        EXPECT_EQ(narrow["granted"]["answer"]["record"], (json{{"nric", expected.record["nric"]}}))
            << narrow;
    }

    RunningBridge bridge;
    Driver driver(std::string("--fallback ") + TAVRIN_SOURCE_DIR + " " + bridge.url());
    const json form = driver.next("form");
    EXPECT_EQ(form["channel"], "bridge");
    expect_filled_like_mykad(form, expected);
    const json through_bridge = driver.next("read");
    EXPECT_EQ(through_bridge["channel"], "bridge");
    EXPECT_EQ(through_bridge["answer"], through_extension["answer"]);
}

// A granted page inside a frame of a page whose origin is not granted reads nothing, unless its
// own grant says "frames": true; inside a granted page it reads as ever. The top-level origin is
// the browser's word, through the extension: a page cannot claim another.
TEST(DemoPage, AFramedPageReadsOnlyInsideAGrantedPageOrWhereItsGrantAllowsAnyPage) {
    SIM_REQUIRE_STACK();
    sim::TestStack& stack = *sim::TestStack::instance();
    stack.restore();
    const std::string config_home = testing::TempDir() + "frames-config";
    std::filesystem::create_directories(config_home + "/mykad-bridge");
    std::ofstream(config_home + "/mykad-bridge/bridge.json") << R"({"origins": {
        "http://127.0.0.1:8000": {"fields": ["name", "nric"]},
        "http://127.0.0.1:8002": {"fields": ["name", "nric"]},
        "http://127.0.0.1:8003": {"fields": ["nric"], "frames": true}}})";

    Driver driver(std::string("--frames ") + TAVRIN_SOURCE_DIR +
                      " " TAVRIN_BUILD_DIR "/browser/native-host/built/org.tavrin.mykad.json",
                  "XDG_CONFIG_HOME=" + config_home);
    const std::string line = next_line(driver.pipe.get());
    if (line.starts_with("unavailable: ")) {
        GTEST_SKIP() << "browser unavailable: " << line.substr(13);
    }
    ASSERT_TRUE(line.starts_with("frames ")) << line << "\n" << next_line(driver.pipe.get());
    const json frames = json::parse(line.substr(7));
    const json nric = sim::demo_profile().fields.at("nric");

    struct Case {
        const char* name;
        bool reads;
    };
    const Case cases[] = {
        {"ungranted-top-frames-granted", false},
        {"ungranted-top-frames-any-top-grant", true},
        {"granted-top-frames-granted", true},
        {"framed-claims-granted-top", false},
        {"top-level-claims-ungranted-top", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(frames.contains(c.name)) << frames;
        const json& got = frames[c.name];
        // mykad.js's answer, or the raw relay's message.
        const json record = got.contains("answer") ? got["answer"]["record"]
                            : got.contains("ok")   ? got["ok"]["record"]
                                                   : json();
        if (c.reads) {
            EXPECT_EQ(record, (json{{"nric", nric}})) << got;
        } else {
            // mykad.js's MyKadError, or the raw relay's error.
            const json error = got.contains("error") ? got["error"] : got;
            EXPECT_EQ(error.value("status", json()), 403) << got;
            EXPECT_NE(error.value("message", std::string())
                          .find("inside a frame of http://127.0.0.1:8001"),
                      std::string::npos)
                << got;
            EXPECT_TRUE(record.is_null()) << got;
        }
    }
}

/// An event stream a local program opens: no Origin, no Sec-Fetch headers. The status of the
/// answer; the connection stays open in `stream`.
int open_local_stream(std::unique_ptr<RawClient>& stream, std::uint16_t port) {
    stream = std::make_unique<RawClient>(port);
    stream->send("GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    const std::string head = stream->read_until("\r\n\r\n");
    return head.size() > 12 && head.starts_with("HTTP/1.1 ") ? std::stoi(head.substr(9, 3)) : 0;
}

// A refused page cannot take the card events away: its frames and images aimed at the feed hold
// no stream, a local program that opens every stream it can holds only its share, and an allowed
// page and that program both still hear the card go in.
TEST(DemoPage, AFloodOfTheEventFeedLeavesTheOthersTheirStreams) {
    SIM_REQUIRE_STACK();
    sim::TestStack& stack = *sim::TestStack::instance();
    stack.restore();
    stack.card(0).pull();
    RunningBridge bridge;
    Driver driver(std::string("--flood ") + TAVRIN_SOURCE_DIR + " " + bridge.url());
    std::string line = next_line(driver.pipe.get());
    if (line.starts_with("unavailable: ")) {
        GTEST_SKIP() << "browser unavailable: " << line.substr(13);
    }
    ASSERT_EQ(line, "flooding") << next_line(driver.pipe.get());
    EXPECT_NE(bridge.log().find("GET /v1/events 403 origin=-"), std::string::npos) << bridge.log();

    // A local program asks for every stream there is; the first is its own, whatever the page did.
    std::vector<std::unique_ptr<RawClient>> local(Limits{}.max_event_streams);
    std::vector<int> statuses;
    for (std::unique_ptr<RawClient>& stream : local) {
        statuses.push_back(open_local_stream(stream, bridge.port()));
    }
    ASSERT_EQ(statuses.front(), 200) << bridge.log();
    EXPECT_EQ(statuses.back(), 429) << bridge.log();

    const json listening = driver.next("listening");
    ASSERT_EQ(listening, (json{{"open", true}})) << bridge.log();
    stack.card(0).insert(sim::demo_profile());
    const json event = driver.next("event");
    EXPECT_EQ(event["event"], "card-inserted") << event << bridge.log();
    EXPECT_EQ(event["data"]["reader"], sim::READER_0) << event;
    const std::string inserted = "event: card-inserted";
    EXPECT_NE(local.front()->read_until(inserted).find(inserted), std::string::npos);
}

// In Malay, at the width of a counter's screen: the page says which way it reaches the card only
// once that way has answered (never under the notice that nothing answers), and every field
// label stands on one line in the Malay the window uses.
TEST(DemoPage, InMalayTheChannelIsSaidOnceTheBridgeAnswersAndNoLabelWraps) {
    SIM_REQUIRE_STACK();
    sim::TestStack& stack = *sim::TestStack::instance();
    stack.restore();
    RunningBridge bridge;
    Driver driver(std::string("--malay ") + TAVRIN_SOURCE_DIR + " " + bridge.url());
    const std::string line = next_line(driver.pipe.get());
    if (line.starts_with("unavailable: ")) {
        GTEST_SKIP() << "browser unavailable: " << line.substr(13);
    }
    ASSERT_TRUE(line.starts_with("silent ")) << line << "\n" << next_line(driver.pipe.get());
    const json silent = json::parse(line.substr(7));
    EXPECT_EQ(silent["state"], "no-bridge");
    EXPECT_TRUE(silent["status"].get<std::string>().starts_with(
        "Perisian pembaca kad (mykad-bridge) tidak berjalan"))
        << silent;
    EXPECT_EQ(silent["shown"], false) << silent;
    EXPECT_EQ(silent["channel"], "") << silent;

    const json answered = driver.next("answered");
    EXPECT_NE(answered["state"], "no-bridge") << answered;
    EXPECT_EQ(answered["shown"], true) << answered;
    EXPECT_EQ(answered["channel"], "Disambungkan melalui mykad-bridge di " + bridge.url() + ".")
        << answered;

    const json labels = driver.next("labels");
    EXPECT_EQ(labels["width"], 1280) << labels;
    std::vector<std::string> seen;
    for (const json& label : labels["labels"]) {
        seen.push_back(label["text"].get<std::string>());
        EXPECT_EQ(label["lines"], 1) << label;
    }
    for (const std::string text : {"No. Kad Pengenalan", "Tarikh Dikeluarkan", "No. PERKESO"}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), text), seen.end()) << text;
    }
    EXPECT_GE(seen.size(), 20U);
}

}  // namespace
}  // namespace bridge
