// The demo registration page in a real browser (Debian's Chromium, headless, driven by
// Selenium), against the bridge and the virtual card: the form fills itself when the card goes
// in, with the values and photo mykad reads, and a page of an origin that is not allowed cannot
// read at all.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "bridge/PcscCardAccess.h"
#include "bridge/Server.h"
#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tests/bridge/HttpClient.h"
#include "tests/support/Subprocess.h"

namespace bridge {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using bridge_test::decode_base64;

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

TEST(DemoPage, FillsFromTheInsertedCardAndRefusesOtherOrigins) {
    SIM_REQUIRE_STACK();
    sim::TestStack& stack = *sim::TestStack::instance();
    stack.restore();

    // What mykad reads from the same card.
    const std::string photo_path = testing::TempDir() + "browser-mykad-photo.jpg";
    const testing_support::ProgramResult mykad =
        testing_support::run_program({TAVRIN_BUILD_DIR "/mykad", "--photo", photo_path});
    ASSERT_EQ(mykad.exit_status, 0) << mykad.err;
    const json expected = json::parse(mykad.out);
    std::ifstream photo_file(photo_path, std::ios::binary);
    const std::string expected_photo{std::istreambuf_iterator<char>(photo_file), {}};

    stack.card(0).pull();
    PcscCardAccess card;
    Policy policy;
    policy.port = 0;
    policy.origins[PAGE_ORIGIN] = full_grant();
    std::mutex log_mutex;
    std::string log;
    Server server(policy, card, Limits{}, [&](std::string_view line) {
        std::lock_guard lock(log_mutex);
        log += std::string(line) + "\n";
    });
    std::thread serving([&] { server.run(); });
    struct StopOnExit {
        Server& server;
        std::thread& thread;
        ~StopOnExit() {
            server.stop();
            thread.join();
        }
    } stop{server, serving};

    const std::string command = "/usr/bin/python3 " TAVRIN_SOURCE_DIR
                                "/tests/bridge/demo_page_driver.py " TAVRIN_SOURCE_DIR
                                "/bridge/demo http://127.0.0.1:" +
                                std::to_string(server.port()) + " 2>&1";
    std::unique_ptr<std::FILE, PipeCloser> driver(popen(command.c_str(), "r"));
    ASSERT_TRUE(driver);
    std::string line = next_line(driver.get());
    if (line.starts_with("unavailable: ")) {
        GTEST_SKIP() << "browser unavailable: " << line.substr(13);
    }
    ASSERT_EQ(line, "waiting");
    stack.card(0).insert(sim::demo_profile());

    line = next_line(driver.get());
    ASSERT_TRUE(line.starts_with("form ")) << line << next_line(driver.get());
    const json form = json::parse(line.substr(5));
    EXPECT_EQ(form["state"], "filled") << form["status"];
    for (const auto& [key, value] : expected.items()) {
        const std::string shown = value.is_null()     ? ""
                                  : value.is_string() ? value.get<std::string>()
                                                      : value.dump();
        EXPECT_EQ(form["values"][key], shown) << key;
    }
    const std::string prefix = "data:image/jpeg;base64,";
    const std::string src = form["photo"];
    ASSERT_TRUE(src.starts_with(prefix)) << src.substr(0, 40);
    EXPECT_EQ(decode_base64(std::string_view(src).substr(prefix.size())), expected_photo);

    line = next_line(driver.get());
    ASSERT_TRUE(line.starts_with("foreign ")) << line;
    const json foreign = json::parse(line.substr(8));
    EXPECT_TRUE(foreign.contains("failed")) << foreign;
    std::lock_guard lock(log_mutex);
    EXPECT_NE(log.find("GET /v1/readers 403 origin=http://127.0.0.1:8001"), std::string::npos)
        << log;
}

}  // namespace
}  // namespace bridge
