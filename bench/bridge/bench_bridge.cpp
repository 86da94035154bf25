// bench-bridge: what the bridge adds to a card read, how soon it tells of a card, and what it
// costs when idle.
//
//   build/pcsc-stack --card sim/demo/profile.json -- build/bench-bridge [--runs N]
//
// 1. POST /v1/read of every field and the photo, against the same read in-process through the
//    bridge's card side, alternating, medians of N each.
// 2. A card put into the second reader: from the moment PC/SC reports it (the virtual card's own
//    wait on SCardGetStatusChange) to the card-inserted event on an event stream. Median of 10.
// 3. At a real card's pace (Fi/Di 372/1, 3.57 MHz) in the second reader, a page's way: an event
//    stream open, the card put in, and on card-inserted a POST /v1/read. From the moment PC/SC
//    reports the card until the answer: for the text fields only (no photo), and for every field
//    with the photo, whose answer must still hold the whole record and the photo. Median of 3.
// 4. The mykad-bridge program itself: processor time over 5 s idle with one event stream open,
//    and its peak resident memory after the reads.
// Figures, not verdicts.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/PcscCardAccess.h"
#include "bridge/http/Server.h"
#include "card/Fields.h"
#include "card/ReadRequest.h"
#include "pcsc/Library.h"
#include "sim/PrivateStack.h"
#include "sim/Profile.h"
#include "sim/VirtualCard.h"
#include "tests/bridge/HttpClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// utime + stime of a process, in clock ticks, from /proc/PID/stat.
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) {
        fields >> skip;
    }
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return utime + stime;
}

std::string status_line(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key)) {
            return line;
        }
    }
    return key + " ?";
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 30;
    if (argc == 3 && std::string(argv[1]) == "--runs") {
        runs = std::stoi(argv[2]);
    }
    pcsc::startup_check();

    bridge::PcscCardAccess card;
    bridge::Policy policy;
    policy.port = 0;
    bridge::Server server(policy, card, bridge::Limits{}, [](std::string_view) {});
    std::thread serving([&] { server.run(); });

    bridge::CardQuery query{std::nullopt, mykad::FieldSet::all(), bridge::PhotoChoice::Read};
    std::vector<double> http_ms, direct_ms;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        const auto answer = bridge_test::ask(server.port(), boost::beast::http::verb::post,
                                             "/v1/read", {}, R"({"photo": true})");
        http_ms.push_back(ms_since(start));
        if (answer.status != 200) {
            std::cerr << "bench-bridge: POST /v1/read answered " << answer.status << "\n";
            return 1;
        }
        start = Clock::now();
        card.read(query);
        direct_ms.push_back(ms_since(start));
    }
    std::printf("read, every field and the photo (median of %d)\n", runs);
    std::printf("  POST /v1/read       %8.2f ms\n", median(http_ms));
    std::printf("  in-process read     %8.2f ms\n", median(direct_ms));
    std::printf("  the bridge adds     %8.2f ms\n", median(http_ms) - median(direct_ms));

    sim::VirtualCard second(sim::VPCD_PORT + 1, sim::READER_1);
    std::vector<double> event_ms;
    for (int i = 0; i < 10; ++i) {
        bridge_test::RawClient stream(server.port());
        stream.send("GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                    "\r\n\r\n");
        stream.read_until("\r\n\r\n");
        std::this_thread::sleep_for(300ms);
        second.insert(sim::demo_profile());  // returns once PC/SC reports the card
        const auto seen = Clock::now();
        stream.read_until("event: card-inserted\ndata: {\"reader\":\"Virtual PCD 00 01\"}");
        event_ms.push_back(ms_since(seen));
        second.pull();
    }
    std::printf("card-inserted event after PC/SC reports the card (median of 10)\n");
    std::printf("  %8.2f ms\n", median(event_ms));

    second.set_line_speed(sim::LineSpeed{});  // 372/1 at 3.57 MHz
    std::string text_fields;
    for (const mykad::FieldSpec& spec : mykad::FIELD_TABLE) {
        text_fields += (text_fields.empty() ? "\"" : ",\"") + std::string(spec.key) + "\"";
    }
    struct PageRead {
        const char* what;
        std::string body;
        const char* goal;
    };
    const std::vector<PageRead> page_reads{
        {"text fields only",
         "{\"reader\":\"Virtual PCD 00 01\",\"fields\":[" + text_fields + "],\"photo\":false}",
         "   goal <= 1100 ms"},
        {"every field and the photo",
         "{\"reader\":\"Virtual PCD 00 01\",\"fields\":[" + text_fields + "],\"photo\":true}", ""},
    };
    std::printf("at a real card's pace: card put in, card-inserted, POST /v1/read (median of 3)\n");
    for (const PageRead& page : page_reads) {
        std::vector<double> answered_ms;
        for (int i = 0; i < 3; ++i) {
            bridge_test::RawClient stream(server.port());
            stream.send("GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:" +
                        std::to_string(server.port()) + "\r\n\r\n");
            stream.read_until("\r\n\r\n");
            std::this_thread::sleep_for(300ms);
            second.insert(sim::demo_profile());  // returns once PC/SC reports the card
            const auto seen = Clock::now();
            stream.read_until("event: card-inserted\ndata: {\"reader\":\"Virtual PCD 00 01\"}");
            const auto answer = bridge_test::ask(server.port(), boost::beast::http::verb::post,
                                                 "/v1/read", {}, page.body);
            answered_ms.push_back(ms_since(seen));
            const bool whole = answer.body.find("\"locality\"") != std::string::npos &&
                               (page.body.find("\"photo\":true") == std::string::npos ||
                                answer.body.find("data:image/jpeg;base64,") != std::string::npos);
            if (answer.status != 200 || !whole) {
                std::cerr << "bench-bridge: a real-pace read answered " << answer.status << ": "
                          << answer.body.substr(0, 200) << "\n";
                return 1;
            }
            second.pull();
        }
        std::printf("  %-26s %8.0f ms after PC/SC reports the card%s\n", page.what,
                    median(answered_ms), page.goal);
    }
    second.set_line_speed(std::nullopt);
    server.stop();
    serving.join();

    // The program itself, for its idle cost and its memory.
    const pid_t child = fork();
    if (child == 0) {
        execl(TAVRIN_BUILD_DIR "/mykad-bridge", "mykad-bridge", "--port", "24881", nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < 5; ++i) {
        bridge_test::ask(24881, boost::beast::http::verb::post, "/v1/read", {},
                         R"({"photo": true})");
    }
    bridge_test::RawClient idle_stream(24881);
    idle_stream.send("GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:24881\r\n\r\n");
    const long before = cpu_ticks(child);
    std::this_thread::sleep_for(5s);
    const long used = cpu_ticks(child) - before;
    std::printf("mykad-bridge idle for 5 s with an event stream open\n");
    std::printf("  processor time      %8.1f ms (%.2f %%)\n",
                1000.0 * static_cast<double>(used) / static_cast<double>(sysconf(_SC_CLK_TCK)),
                100.0 * static_cast<double>(used) / static_cast<double>(sysconf(_SC_CLK_TCK)) / 5);
    std::printf("  peak memory         %s\n", status_line(child, "VmHWM").c_str());
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    std::printf("  exit on SIGTERM     status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
