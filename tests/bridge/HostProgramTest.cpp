// mykad-host as the browser runs it, inside the private PC/SC stack with the demo card: the
// config found in the user's place, the record and photo mykad reads, nothing on standard output
// but messages, garbage that ends it with status 1, a closed port that ends it promptly and frees
// the card even mid-read, one read at a time, and the events of a watch.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/native/NativeFraming.h"
#include "card/Fields.h"
#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tests/bridge/HostProcess.h"
#include "tests/bridge/HttpClient.h"
#include "tests/support/CardRelease.h"
#include "tests/support/Eventually.h"
#include "tests/support/ReadCalls.h"
#include "tests/support/Subprocess.h"

namespace bridge {
namespace {

using bridge_test::HostProcess;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* CLINIC = "https://clinic.example";  // name and nric only
constexpr const char* COUNTER = "http://127.0.0.1:8000";  // everything

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string length_bytes(std::uint32_t length) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &length, 4);
    return bytes;
}

class HostProgram : public sim::StackTest {
  protected:
    void SetUpWithStack() override {
        // The browser passes no options: the host must find this in the user's place.
        config_home_ = std::filesystem::path(testing::TempDir()) / "host-program-config";
        std::filesystem::create_directories(config_home_ / "mykad-bridge");
        std::ofstream(config_home_ / "mykad-bridge" / "bridge.json")
            << R"({"origins": {"https://clinic.example": {"fields": ["name", "nric"]},
                  "http://127.0.0.1:8000": {"fields": [)"
            << all_fields() << R"(], "photo": true}}})";
    }

    static std::string all_fields() {
        std::string text;
        for (const mykad::FieldSpec& spec : mykad::FIELD_TABLE) {
            text += (text.empty() ? "\"" : ", \"") + std::string(spec.key) + "\"";
        }
        return text;
    }

    HostProcess start(std::vector<std::string> extra_env = {}) const {
        extra_env.push_back("XDG_CONFIG_HOME=" + config_home_.string());
        // Chrome on Windows and Firefox pass arguments of their own; they must be ignored.
        return HostProcess(
            {TAVRIN_BUILD_DIR "/mykad-host", "chrome-extension://abc/", "--parent-window=0"},
            extra_env);
    }

    static json ask(HostProcess& host, const json& message) {
        host.send(message.dump());
        const std::optional<std::string> reply = host.receive();
        if (!reply) {
            ADD_FAILURE() << "no reply to " << message;
            return json();
        }
        return json::parse(*reply);
    }

    std::filesystem::path config_home_;
};

TEST_F(HostProgram, ReadGivesMykadsRecordAndPhotoWithinTheBrowsersLimit) {
    const std::string photo_path = testing::TempDir() + "host-mykad-photo.jpg";
    const testing_support::ProgramResult printed =
        testing_support::run_program({TAVRIN_BUILD_DIR "/mykad", "--photo", photo_path});
    ASSERT_EQ(printed.exit_status, 0) << printed.err;

    HostProcess host = start();
    host.send(json{{"id", 1}, {"origin", COUNTER}, {"type", "read"}, {"photo", true}}.dump());
    const std::optional<std::string> reply = host.receive();
    ASSERT_TRUE(reply);
    EXPECT_LE(reply->size(), MAX_OUTBOUND);
    const json answer = json::parse(*reply);
    ASSERT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(answer["id"], 1);
    EXPECT_EQ(answer["ok"]["reader"], sim::READER_0);
    EXPECT_EQ(answer["ok"]["record"], json::parse(printed.out));
    const std::string photo = answer["ok"]["photo"];
    const std::string prefix = "data:image/jpeg;base64,";
    ASSERT_TRUE(photo.starts_with(prefix));
    EXPECT_EQ(bridge_test::decode_base64(std::string_view(photo).substr(prefix.size())),
              file_bytes(photo_path));

    host.close_input();
    EXPECT_EQ(host.finish(), 0) << host.err();
    EXPECT_EQ(host.rest_of_output(), "") << "only messages on standard output";
    EXPECT_NE(host.err().find("bridge.json (the user's)"), std::string::npos) << host.err();
    const sim::Profile holder = sim::demo_profile();
    for (const std::string& secret :
         {holder.field("name"), holder.field("nric"), holder.field("address1")}) {
        EXPECT_EQ(host.err().find(secret), std::string::npos) << secret << " logged";
    }
}

/// The PC/SC calls in `log` (as the call-log library writes them with thread ids), by name, of
/// the threads that connect to the card: the reader monitor's watch, which never connects, is
/// left out. A read whose context were made on another thread than its connect would show here
/// without it.
std::map<std::string, int> calls_of_the_reading_thread(const std::filesystem::path& log) {
    std::vector<std::pair<std::string, std::string>> lines;  // call, thread
    std::set<std::string> reading;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::size_t tab = line.find('\t');
        EXPECT_NE(tab, std::string::npos) << line;
        lines.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        if (lines.back().first == "SCardConnect") {
            reading.insert(lines.back().second);
        }
    }
    std::map<std::string, int> calls;
    for (const auto& [call, thread] : lines) {
        if (reading.contains(thread)) {
            ++calls[call];
        }
    }
    return calls;
}

// A read lists the readers on the context it then connects on: one context per read, whatever
// the monitor, which keeps its own, does meanwhile.
TEST_F(HostProgram, OneReadMakesOneContextAndListsTheReadersOnce) {
    const std::filesystem::path log = std::filesystem::path(testing::TempDir()) / "host-calls.log";
    std::filesystem::remove(log);
    HostProcess host =
        start({"LD_LIBRARY_PATH=" TAVRIN_BUILD_DIR "/pcsc-call-log",
               "TAVRIN_PCSC_CALL_LOG=" + log.string(), "TAVRIN_PCSC_CALL_LOG_THREADS=1"});
    // Answered once the monitor has had its first look: what the log holds from here on is
    // the read's, and the monitor's watch.
    ASSERT_EQ(ask(host, {{"id", 1}, {"origin", COUNTER}, {"type", "health"}})["ok"]["pcsc"], "ok");
    ASSERT_TRUE(std::filesystem::exists(log)) << "the call log was not loaded";
    std::filesystem::resize_file(log, 0);

    const json read =
        ask(host, {{"id", 2}, {"origin", COUNTER}, {"type", "read"}, {"photo", true}});
    EXPECT_EQ(read["ok"]["reader"], sim::READER_0) << read;
    // Taken before the host ends: its end stops the monitor from this thread.
    const std::map<std::string, int> calls = calls_of_the_reading_thread(log);
    host.close_input();
    EXPECT_EQ(host.finish(), 0) << host.err();
    EXPECT_EQ(calls, testing_support::ONE_READ_CALLS);
}

TEST_F(HostProgram, GrantsAreTheBridgesForTheOriginGiven) {
    HostProcess host = start();
    EXPECT_EQ(ask(host, {{"id", 1},
                         {"origin", "https://evil.example"},
                         {"type", "readers"}})["error"]["status"],
              403);
    EXPECT_EQ(
        ask(host,
            {{"id", 2}, {"origin", "https://evil.example"}, {"type", "health"}})["ok"]["pcsc"],
        "ok");
    const json refused = ask(
        host, {{"id", 3}, {"origin", CLINIC}, {"type", "read"}, {"fields", {"name", "religion"}}});
    EXPECT_EQ(refused["error"]["status"], 403) << refused;
    const json granted =
        ask(host, {{"id", 4}, {"origin", CLINIC}, {"type", "read"}, {"fields", {"nric"}}});
    EXPECT_EQ(granted["ok"]["record"], (json{{"nric", sim::demo_profile().field("nric")}}))
        << granted;
    host.close_input();
    EXPECT_EQ(host.finish(), 0) << host.err();
}

struct GarbageCase {
    const char* what;
    std::string bytes;
};

class HostGarbage : public HostProgram, public testing::WithParamInterface<GarbageCase> {};

TEST_P(HostGarbage, EndsTheHostWithALogLineAndStatusOne) {
    HostProcess host = start();
    // What came before the garbage is answered, whatever follows.
    EXPECT_EQ(ask(host, {{"id", 1}, {"origin", COUNTER}, {"type", "health"}})["id"], 1);
    host.send_bytes(GetParam().bytes);
    EXPECT_EQ(host.finish(), 1) << host.err();
    EXPECT_NE(host.err().find("ending on garbage input"), std::string::npos) << host.err();
    EXPECT_EQ(host.rest_of_output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Host, HostGarbage,
    testing::Values(GarbageCase{"HttpRequest", "GET /v1/read HTTP/1.1\r\nHost: x\r\n\r\n"},
                    GarbageCase{"OverTheLimit", length_bytes(MAX_INBOUND + 1)},
                    GarbageCase{"ZeroLength", length_bytes(0)},
                    GarbageCase{"NotJson", length_bytes(5) + "{\"id\""},
                    GarbageCase{"NotUtf8", length_bytes(12) + "{\"id\":\"\xff\xfe\"}\n"}),
    [](const auto& info) { return info.param.what; });

TEST_F(HostProgram, ClosedPortEndsTheHostMidReadAndFreesTheCard) {
    // At a real card's pace a whole read takes seconds: the port closes while it goes on.
    stack().card(0).set_line_speed(sim::LineSpeed{});
    HostProcess host = start();
    host.send(json{{"id", 1}, {"origin", COUNTER}, {"type", "read"}, {"photo", true}}.dump());
    ASSERT_TRUE(testing_support::eventually([&] { return stack().card(0).log().size() >= 4; }, 5s));
    host.close_input();
    // Well within what a browser waits for; the one-second goal is measured by script/bench.
    EXPECT_EQ(host.finish(3s), 0) << host.err();
    EXPECT_NE(host.err().find("a read in progress was abandoned"), std::string::npos) << host.err();
    EXPECT_EQ(host.rest_of_output(), "") << "no answer after the port closed";
    EXPECT_TRUE(testing_support::card_released(sim::READER_0));
}

TEST_F(HostProgram, SecondReadIs409WhileTheFirstIsOnTheCard) {
    sim::Faults mute;
    mute.mute_after = 4;
    stack().card(0).set_faults(mute);
    HostProcess host = start();
    host.send(json{{"id", 1}, {"origin", COUNTER}, {"type", "read"}, {"photo", true}}.dump());
    ASSERT_TRUE(testing_support::eventually([&] { return stack().card(0).log().size() >= 4; }, 5s));
    const json second = ask(host, {{"id", 2}, {"origin", CLINIC}, {"type", "read"}});
    EXPECT_EQ(
        second,
        (json{{"id", 2},
              {"error",
               {{"status", 409},
                {"message", "Another read is in progress. Try again when it has finished."}}}}));
    stack().card(0).pull();
    const std::optional<std::string> first = host.receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(json::parse(*first)["error"]["status"], 422) << *first;
}

TEST_F(HostProgram, WatchPushesTheCardsComingAndGoing) {
    stack().card(0).pull();
    HostProcess host = start();
    EXPECT_EQ(ask(host, {{"id", 5}, {"origin", CLINIC}, {"type", "watch"}}),
              (json{{"id", 5}, {"ok", json::object()}}));
    stack().card(0).insert(sim::demo_profile());
    std::optional<std::string> event = host.receive();
    ASSERT_TRUE(event);
    EXPECT_EQ(json::parse(*event), (json{{"event", "card-inserted"}, {"reader", sim::READER_0}}));
    stack().card(0).pull();
    event = host.receive();
    ASSERT_TRUE(event);
    EXPECT_EQ(json::parse(*event), (json{{"event", "card-removed"}, {"reader", sim::READER_0}}));
}

}  // namespace
}  // namespace bridge
