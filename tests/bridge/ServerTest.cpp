// The bridge's HTTP server through the real private PC/SC stack and the virtual card, asked by a
// real HTTP client: every endpoint and error, who may ask, grants, event streams, and clients
// that misbehave.

#include <gtest/gtest.h>
#include <unistd.h>
#include <winscard.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "bridge/PcscCardAccess.h"
#include "bridge/http/Server.h"
#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tavrin/Version.h"
#include "tests/bridge/FieldSets.h"
#include "tests/bridge/HttpClient.h"
#include "tests/bridge/OtherUserClient.h"
#include "tests/support/Eventually.h"
#include "tests/support/Subprocess.h"

namespace bridge {
namespace {

using bridge_test::Answer;
using bridge_test::ask;
using bridge_test::RawClient;
using nlohmann::ordered_json;
namespace http = boost::beast::http;
using namespace std::chrono_literals;
using bridge_test::decode_base64;

constexpr const char* CLINIC = "https://clinic.example";  // name, nric, address1; no photo
constexpr const char* KIOSK = "http://localhost:8000";    // everything

Policy test_policy() {
    Policy policy;
    // Port 0 lets the system pick a free port, so the tests never collide with a running bridge.
    // The port really taken is asked from the server through port().
    policy.port = 0;
    policy.origins[CLINIC] = Grant{fields_of({"name", "nric", "address1"}), PhotoGrant::Refused};
    policy.origins[KIOSK] = full_grant();
    return policy;
}

// Short times, so that the tests can wait for them to pass. They depend on each other: the tests
// with idle connections pause 100 ms and need header_timeout to be longer, and
// IdleKeepAliveConnectionIsClosed needs idle_timeout to lie between the 1 s it expects to stay
// open and the 3 s more it waits for the close.
Limits test_limits() {
    Limits limits;
    limits.header_timeout = 500ms;
    limits.idle_timeout = 2s;
    limits.keep_alive = 300ms;
    return limits;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// The JPN files a card was asked for (Select Info names its file in byte 5).
/// The files the Select Info commands of `apdus` name, each once, in the order first named.
std::vector<int> files_read(const std::vector<sim::Bytes>& apdus) {
    std::vector<int> files;
    for (const sim::Bytes& apdu : apdus) {
        // The length is tested first, so a short command is never indexed past its end. A file
        // selected again is not added twice, which lets the tests compare plain lists such as {1,
        // 4}.
        if (apdu.size() > 5 && apdu[0] == 0xCC && apdu[1] == 0x00 &&
            std::find(files.begin(), files.end(), apdu[5]) == files.end()) {
            files.push_back(apdu[5]);
        }
    }
    return files;
}

/// A connection of another program that holds the card in `reader` exclusively.
class ExclusiveHold {
  public:
    explicit ExclusiveHold(const char* reader) {
        SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_);
        DWORD protocol = 0;
        // The result is kept and not raised, since a constructor has no return value. The test
        // must ask held() before it relies on the card being taken.
        result_ = SCardConnect(context_, reader, SCARD_SHARE_EXCLUSIVE,
                               SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card_, &protocol);
    }
    ~ExclusiveHold() {
        // Without a connection there is no card handle to give back, but the context is released
        // in either case, and after the card. SCARD_LEAVE_CARD ends the hold without resetting the
        // card.
        if (result_ == SCARD_S_SUCCESS) {
            SCardDisconnect(card_, SCARD_LEAVE_CARD);
        }
        SCardReleaseContext(context_);
    }
    bool held() const { return result_ == SCARD_S_SUCCESS; }

  private:
    SCARDCONTEXT context_ = 0;
    SCARDHANDLE card_ = 0;
    LONG result_ = 0;
};

// Runs the server on a thread of its own over the virtual card stack, while the test's thread
// plays the client. start and finish are a pair: a test that needs other limits calls finish first
// and then start with its own. The log lines are the data both threads touch here, hence the mutex
// around them.
class BridgeServer : public sim::StackTest {
  protected:
    void SetUpWithStack() override { start(test_limits()); }

    void TearDown() override { finish(); }

    void start(Limits limits) {
        card_ = std::make_unique<PcscCardAccess>();
        // The server is given a reference to the card access, so card_ must be made before it and
        // outlive it. The log callback is called by the server while the test may be reading the
        // lines, so it takes the lock, and it copies the line because a string_view does not own
        // its text.
        server_ =
            std::make_unique<Server>(test_policy(), *card_, limits, [this](std::string_view line) {
                std::lock_guard lock(log_mutex_);
                log_.emplace_back(line);
            });
        thread_ = std::thread([this] { server_->run(); });
    }

    // The order is fixed: stop makes run() return, join waits for that, and then the server goes
    // before the card access it refers to. Calling it again, or without a start, does nothing,
    // which TearDown relies on when a test was skipped before its server was made.
    void finish() {
        if (server_) {
            server_->stop();
            thread_.join();
            server_.reset();
        }
        card_.reset();
    }

    std::uint16_t port() const { return server_->port(); }

    Answer get(std::string_view target, const std::map<std::string, std::string>& headers = {}) {
        return ask(port(), http::verb::get, target, headers);
    }
    Answer post_read(const std::string& body,
                     const std::map<std::string, std::string>& headers = {}) {
        return ask(port(), http::verb::post, "/v1/read", headers, body);
    }

    /// Whether /v1/health reports `pcsc` as `state` now or within `within`: the bridge learns
    /// of pcscd's going from its monitor, a moment after the process ends.
    bool health_becomes(std::string_view state, std::chrono::milliseconds within) {
        return testing_support::eventually(
            [&] { return get("/v1/health").json()["pcsc"] == state; }, within);
    }

    /// Whether a log line holds `text` now or within `within`.
    bool logged(std::string_view text, std::chrono::milliseconds within) const {
        return testing_support::eventually([&] { return log().find(text) != std::string::npos; },
                                           within);
    }

    // Returns a copy made under the lock, so a test can search it while the server goes on
    // logging.
    std::string log() const {
        std::lock_guard lock(log_mutex_);
        std::string text;
        for (const std::string& line : log_) {
            text += line + "\n";
        }
        return text;
    }

    std::unique_ptr<PcscCardAccess> card_;  // made once the stack runs: it looks at it at once
    std::unique_ptr<Server> server_;
    std::thread thread_;
    // Mutable, because the const method log() has to lock it.
    mutable std::mutex log_mutex_;
    std::vector<std::string> log_;
};

TEST_F(BridgeServer, HealthSaysWhetherPcscdAnswers) {
    Answer answer = get("/v1/health");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8");
    // ordered_json keeps the order of its members and compares it too, so this also fixes that the
    // version comes before pcsc.
    EXPECT_EQ(answer.json(), (ordered_json{{"version", tavrin::VERSION}, {"pcsc", "ok"}}));
    stack().stop_pcscd();
    EXPECT_TRUE(health_becomes("unavailable", 5s));
}

TEST_F(BridgeServer, ReadersInListOrderWithTheirCards) {
    const Answer answer = get("/v1/readers");
    EXPECT_EQ(answer.status, 200);
    // Compared as raw text, which pins the order of the readers, the order of the members and the
    // absence of spaces. The second reader starts without a card.
    EXPECT_EQ(answer.body,
              "{\"readers\":[{\"name\":\"Virtual PCD 00 00\",\"card\":true},"
              "{\"name\":\"Virtual PCD 00 01\",\"card\":false}]}");
}

TEST_F(BridgeServer, ReadAnswersWhatMykadPrintsAndLogsNoCardData) {
    const std::string photo_path = testing::TempDir() + "bridge-mykad-photo.jpg";
    // The program has finished before the bridge is asked, so the two do not compete for the card
    // here. Both read the same card, which makes the program's output the expected record.
    const testing_support::ProgramResult printed =
        testing_support::run_program({TAVRIN_BUILD_DIR "/mykad", "--photo", photo_path});
    const Answer answer = post_read(R"({"photo": true})");

    ASSERT_EQ(printed.exit_status, 0) << printed.err;
    ASSERT_EQ(answer.status, 200) << answer.body;
    const ordered_json body = answer.json();
    EXPECT_EQ(body["reader"], sim::READER_0);
    // Both sides are ordered, so the record must have the same keys and values in the same order
    // as the program prints them.
    EXPECT_EQ(body["record"], ordered_json::parse(printed.out));
    const std::string photo = body["photo"].get<std::string>();
    const std::string prefix = "data:image/jpeg;base64,";
    ASSERT_TRUE(photo.starts_with(prefix));
    // Decoding the data URL must give back byte for byte the file that the program saved.
    EXPECT_EQ(decode_base64(std::string_view(photo).substr(prefix.size())), file_bytes(photo_path));
    // Keys in mykad's order, and nothing else but the reader and the photo.
    std::vector<std::string> members;
    for (const auto& item : body.items()) {
        members.push_back(item.key());
    }
    EXPECT_EQ(members, (std::vector<std::string>{"reader", "record", "photo"}));

    const std::string text = log();
    // A request without an Origin header is logged as "origin=-".
    EXPECT_NE(text.find("POST /v1/read 200 origin=-"), std::string::npos) << text;
    const sim::Profile holder = sim::demo_profile();
    // The personal values are taken from the profile of the card being read. Finding one of them
    // anywhere in the log fails the test, whatever the line is about.
    for (const std::string& secret : {holder.field("name"), holder.field("nric"),
                                      holder.field("address1"), holder.field("religion")}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " logged:\n" << text;
    }
}

// Each read runs in one card transaction: the two programs' Select Info / Read Info passes must
// not interleave on the card ("Select Info failed ... (SW=69 85)").
TEST_F(BridgeServer, ReadAndMykadAtOnceBothGetTheRecord) {
    const std::string photo_path = testing::TempDir() + "bridge-mykad-photo-at-once.jpg";
    // launch::async starts the program on another thread at once. With the default policy the call
    // might wait until get(), and the two reads would then run one after the other.
    auto mykad = std::async(std::launch::async, [&] {
        return testing_support::run_program({TAVRIN_BUILD_DIR "/mykad", "--photo", photo_path});
    });
    const Answer answer = post_read(R"({"photo": true})");
    const testing_support::ProgramResult printed = mykad.get();
    ASSERT_EQ(printed.exit_status, 0) << printed.err;
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json()["record"], ordered_json::parse(printed.out));
}

// A page fills its form from the text while the photo comes in: the photo file is read last.
TEST_F(BridgeServer, ReadsOnlyTheFilesThatHoldTheFieldsAnsweredTheTextFirst) {
    struct Case {
        const char* body;
        std::vector<int> files;
    };
    // The expected files follow from the fields: age needs file 1 and state file 4, so that pair
    // gives {1, 4}. An empty list with the photo reads file 2 and no text at all. A body without
    // fields gives {1, 4, 5, 6, 2}, where the photo's file comes last although its number is lower
    // than most.
    for (const Case& c : {Case{R"({"fields": ["nric"], "photo": false})", {1}},
                          Case{R"({"fields": ["city"], "photo": false})", {4}},
                          Case{R"({"fields": ["socso", "locality"], "photo": false})", {5, 6}},
                          Case{R"({"fields": [], "photo": true})", {2}},
                          Case{R"({"fields": ["age", "state"]})", {1, 4}},
                          Case{R"({"fields": ["age"], "photo": true})", {1, 2}},
                          Case{R"({"photo": true})", {1, 4, 5, 6, 2}}}) {
        // The card's log goes on from case to case, so it is emptied to leave just the commands of
        // the next read.
        stack().card(0).clear_log();
        const Answer answer = post_read(c.body);
        EXPECT_EQ(answer.status, 200) << c.body << answer.body;
        EXPECT_EQ(files_read(stack().card(0).log()), c.files) << c.body;
    }
}

TEST_F(BridgeServer, ReadOfTheNamedReader) {
    // Both readers now hold a card, so the answer can name the second one only if the request's
    // reader was followed.
    stack().card(1).insert(sim::demo_profile());
    const Answer answer = post_read(R"({"reader": "Virtual PCD 00 01", "fields": ["nric"]})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json()["reader"], sim::READER_1);
    EXPECT_EQ(answer.json()["record"], (ordered_json{{"nric", sim::demo_profile().field("nric")}}));
}

struct BadBody {
    const char* what;
    const char* body;
    const char* message;
};

// Each body must be refused with 400 and a message that tells the page's author what to mend. The
// cases go from the outside in: text that does not parse, a value that is no object, an unknown
// member, a member of the wrong type and, last, a field name that does not exist. 1e999 is well
// formed but too large for a double, and counts as invalid JSON.
TEST_F(BridgeServer, BadBodiesAre400WithTheReason) {
    for (const BadBody& c : {
             BadBody{"NotJson", "{fields", "The request body is not valid JSON."},
             BadBody{"NumberOverflow", R"({"photo": 1e999})",
                     "The request body is not valid JSON."},
             BadBody{"Array", "[]", "must be a JSON object"},
             BadBody{"UnknownMember", R"({"feilds": []})", "Unknown member \"feilds\""},
             BadBody{"FieldsText", R"({"fields": "name"})", "\"fields\" has the wrong type"},
             BadBody{"FieldNumber", R"({"fields": [1]})", "a list of field names"},
             BadBody{"ReaderNumber", R"({"reader": 0})", "\"reader\" has the wrong type"},
             BadBody{"PhotoText", R"({"photo": "yes"})", "\"photo\" has the wrong type"},
             BadBody{"UnknownField", R"({"fields": ["name", "photo_jpeg"]})",
                     "Unknown field \"photo_jpeg\". Valid fields: name, gmpc_name"},
         }) {
        const Answer answer = post_read(c.body);
        EXPECT_EQ(answer.status, 400) << c.what;
        EXPECT_NE(answer.json()["error"].get<std::string>().find(c.message), std::string::npos)
            << c.what << ": " << answer.body;
    }
}

TEST_F(BridgeServer, NoSuchReaderIs404) {
    // Names are matched with their case: the reader is there as "Virtual PCD 00 00", yet the
    // lower-case name is not found. The message lists the readers that could have been meant.
    Answer answer = post_read(R"({"reader": "virtual pcd 00 00"})");
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.json()["error"],
              "Reader \"virtual pcd 00 00\" not found. Available: Virtual PCD 00 00, Virtual PCD "
              "00 01");
    // Starting pcscd again without readers gives the other 404: no reader was named, and there is
    // none to choose.
    stack().start_pcscd(sim::Readers::None);
    answer = post_read("{}");
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.json()["error"],
              "No smart card readers found. Plug in the ZR60X and try again.");
}

TEST_F(BridgeServer, NoCardAndARefusingCardAre422) {
    const Answer empty = post_read(R"({"reader": "Virtual PCD 00 01"})");
    EXPECT_EQ(empty.status, 422);
    EXPECT_EQ(empty.json()["error"], "No card in reader. Please insert a smart card.");
    sim::Faults refusing;
    // With this fault the card answers the selection with status 6A 82, and the message must carry
    // those two bytes. A card that refuses and an empty reader share the status 422, so the text
    // is what tells them apart.
    refusing.select_refused = sim::Sw{0x6A, 0x82};
    stack().card(0).set_faults(refusing);
    const Answer refused = post_read("{}");
    EXPECT_EQ(refused.status, 422);
    EXPECT_TRUE(refused.json()["error"].get<std::string>().starts_with(
        "Not a readable MyKad JPN application (SW=6A 82)"))
        << refused.body;
}

TEST_F(BridgeServer, PcscdGoneIs503) {
    stack().stop_pcscd();
    // The bridge notices the end of pcscd a moment later. Without this wait the requests below
    // could run before it knows and end in another way.
    ASSERT_TRUE(health_becomes("unavailable", 5s));
    for (const Answer& answer : {post_read("{}"), get("/v1/readers")}) {
        EXPECT_EQ(answer.status, 503);
        EXPECT_EQ(answer.json()["error"],
                  "The smart-card service (pcscd) is not available. Start it and try again.");
    }
}

TEST_F(BridgeServer, SecondReadIs409AtOnceWhileTheFirstIsOnTheCard) {
    sim::Faults mute;
    mute.mute_after = 4;  // the first read hangs on the card
    stack().card(0).set_faults(mute);
    auto first = std::async(std::launch::async, [this] { return post_read("{}"); });
    // Four commands in the card's log show that the first read has reached the card and hangs
    // there. Asking earlier could let the second read win the card, and the test would check the
    // wrong one.
    ASSERT_TRUE(testing_support::eventually([&] { return stack().card(0).log().size() >= 4; }, 5s));
    const auto asked = std::chrono::steady_clock::now();
    const Answer second = post_read("{}", {{"Origin", KIOSK}});
    // The first read is still stuck, so a second one that queued behind it could not come back in
    // this time. The quick answer shows that it was turned away at once.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(second.json()["error"],
              "Another read is in progress. Try again when it has finished.");
    // The refusal carries the CORS header as well, otherwise the page could not read why it was
    // refused.
    EXPECT_EQ(second.header("Access-Control-Allow-Origin"), KIOSK);
    // Health and the reader list are still served meanwhile.
    EXPECT_EQ(get("/v1/health").status, 200);
    // Pulling the card is what ends the hanging read, with 422 as for a missing card.
    stack().card(0).pull();
    EXPECT_EQ(first.get().status, 422);
    // This reader is empty, so 422 means the request got as far as looking for a card. Had the
    // first read kept its claim, the status would be 409.
    EXPECT_EQ(post_read(R"({"reader": "Virtual PCD 00 01"})").status, 422) << "the gate reopened";
}

TEST_F(BridgeServer, CardHeldByAnotherProgramIs409) {
    // While this object lives, PC/SC lets no other program connect to the card. The bridge reports
    // that as 409, the status it also gives when one of its own reads is running.
    ExclusiveHold other(sim::READER_0);
    ASSERT_TRUE(other.held());
    const Answer answer = post_read("{}");
    EXPECT_EQ(answer.status, 409) << answer.body;
}

TEST_F(BridgeServer, UnknownEndpointAndWrongMethod) {
    const Answer missing = get("/v1/apdu");
    EXPECT_EQ(missing.status, 404);
    const Answer wrong = get("/v1/read");
    EXPECT_EQ(wrong.status, 405);
    // A path that exists but was asked with the wrong method is 405, and the Allow header names
    // the method that works. An unknown path is 404.
    EXPECT_EQ(wrong.header("Allow"), "POST");
    EXPECT_EQ(ask(port(), http::verb::post, "/v1/health", {}, "{}").status, 405);
}

TEST_F(BridgeServer, ForeignHostsAre403) {
    const std::string p = std::to_string(port());
    // The Host must match exactly, port included. Tried here are another name, no port, a wrong
    // port, a longer name that begins like a valid one, capital letters and an empty value. The
    // Origin sent along is an allowed one, so the 403 can come from the Host alone, and even that
    // origin gets no CORS header.
    for (const std::string& host :
         std::vector<std::string>{"evil.example:" + p, "127.0.0.1", "localhost:1",
                                  "127.0.0.1:" + p + ".evil.example", "LOCALHOST:" + p, ""}) {
        const Answer answer = get("/v1/health", {{"Host", host}, {"Origin", KIOSK}});
        EXPECT_EQ(answer.status, 403) << host;
        EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "(none)") << host;
    }
    // These three spellings of the loopback address, each with the port in use, are accepted.
    for (const std::string& host : {"127.0.0.1:" + p, "localhost:" + p, "[::1]:" + p}) {
        EXPECT_EQ(get("/v1/health", {{"Host", host}}).status, 200) << host;
    }
}

TEST_F(BridgeServer, UnlistedOriginsAre403WithoutCors) {
    // Near misses of the granted origins: the default port written out, http for https, a longer
    // host name and a neighbouring port. An origin is compared as a whole text, so each of them
    // counts as a stranger, as does "null".
    for (const char* origin :
         {"https://evil.example", "https://clinic.example:443", "http://clinic.example",
          "https://clinic.example.evil", "null", "http://localhost:8001"}) {
        // The three requests are made while the list is being built, before the loop body runs for
        // the first. Even the event stream comes back as a complete answer, since a refusal ends
        // where a granted stream would stay open.
        for (const Answer& answer :
             {get("/v1/health", {{"Origin", origin}}), post_read("{}", {{"Origin", origin}}),
              get("/v1/events", {{"Origin", origin}})}) {
            EXPECT_EQ(answer.status, 403) << origin;
            EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "(none)") << origin;
            EXPECT_EQ(answer.header("Vary"), "(none)") << origin;
        }
    }
    // The refused origin is written to the log, so whoever runs the bridge can see which page was
    // turned away.
    EXPECT_NE(log().find("POST /v1/read 403 origin=https://evil.example"), std::string::npos);
}

TEST_F(BridgeServer, AllowedOriginGetsItsOwnOriginAndVary) {
    const Answer answer = get("/v1/health", {{"Origin", CLINIC}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), CLINIC);
    // The answer names one origin, so it is good for that origin alone. Vary tells caches to keep
    // the answers for different origins apart.
    EXPECT_EQ(answer.header("Vary"), "Origin");
}

TEST_F(BridgeServer, GrantsDecideTheFieldsAndThePhoto) {
    const std::map<std::string, std::string> clinic{{"Origin", CLINIC}};
    const sim::Profile holder = sim::demo_profile();

    // A body that names nothing gets what the grant holds: the three granted fields, and no photo.
    const Answer granted = post_read("{}", clinic);
    ASSERT_EQ(granted.status, 200) << granted.body;
    EXPECT_EQ(granted.json()["record"], (ordered_json{{"name", holder.field("name")},
                                                      {"nric", holder.field("nric")},
                                                      {"address1", holder.field("address1")}}));
    EXPECT_FALSE(granted.json().contains("photo"));

    const Answer some = post_read(R"({"fields": ["nric"]})", clinic);
    EXPECT_EQ(some.json()["record"], (ordered_json{{"nric", holder.field("nric")}}));

    // One field that is not granted refuses the whole request, although name is granted. The read
    // is not trimmed to the allowed part, and the message names the field at fault.
    const Answer religion = post_read(R"({"fields": ["name", "religion"]})", clinic);
    EXPECT_EQ(religion.status, 403);
    EXPECT_EQ(religion.json()["error"],
              "The field \"religion\" is not granted to https://clinic.example.");
    // This origin is known, so the 403 still carries CORS and the page can show the reason. An
    // unlisted origin gets a 403 without it.
    EXPECT_EQ(religion.header("Access-Control-Allow-Origin"), CLINIC);
    EXPECT_EQ(religion.header("Vary"), "Origin");

    const Answer photo = post_read(R"({"fields": ["name"], "photo": true})", clinic);
    EXPECT_EQ(photo.status, 403);
    EXPECT_EQ(photo.json()["error"], "The photo is not granted to https://clinic.example.");
    EXPECT_EQ(photo.header("Access-Control-Allow-Origin"), CLINIC);

    // The same field that the clinic was refused is given to the kiosk, so the decision rests on
    // the grant and not on the field.
    const Answer kiosk =
        post_read(R"({"fields": ["religion"], "photo": false})", {{"Origin", KIOSK}});
    EXPECT_EQ(kiosk.json(), (ordered_json{{"reader", sim::READER_0},
                                          {"record", {{"religion", holder.field("religion")}}}}));
}

TEST_F(BridgeServer, PreflightForAllowedOriginsOnly) {
    // The browser sends this request by itself before a POST with a JSON body, and sends the POST
    // only if the answer allows it. The last header asks whether a page may reach an address in a
    // more private network, which loopback is.
    const Answer allowed = ask(port(), http::verb::options, "/v1/read",
                               {{"Origin", CLINIC},
                                {"Access-Control-Request-Method", "POST"},
                                {"Access-Control-Request-Headers", "content-type"},
                                {"Access-Control-Request-Private-Network", "true"}});
    EXPECT_EQ(allowed.status, 204);
    EXPECT_EQ(allowed.header("Access-Control-Allow-Origin"), CLINIC);
    EXPECT_EQ(allowed.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    EXPECT_EQ(allowed.header("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(allowed.header("Access-Control-Allow-Private-Network"), "true");
    EXPECT_EQ(allowed.header("Vary"), "Origin");

    const Answer refused =
        ask(port(), http::verb::options, "/v1/read",
            {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}});
    // Without the Allow headers the browser never sends the read itself.
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.header("Access-Control-Allow-Origin"), "(none)");
    EXPECT_EQ(refused.header("Access-Control-Allow-Methods"), "(none)");
}

TEST_F(BridgeServer, EventsForInsertionAndRemovalWithKeepAlive) {
    // A raw client is needed because an event stream has no end: a client that waits for the
    // complete answer would not return.
    RawClient stream(port());
    stream.send("GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                "\r\nOrigin: " + KIOSK + "\r\n\r\n");
    const std::string head = stream.read_until("\r\n\r\n");
    EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos) << head;
    EXPECT_NE(head.find(std::string("Access-Control-Allow-Origin: ") + KIOSK), std::string::npos);
    // Quiet for longer than the keep-alive time: a comment line comes.
    EXPECT_NE(stream.read_until("\n: keep-alive\n\n").find(": keep-alive"), std::string::npos);

    stack().card(1).insert(sim::demo_profile());
    // The whole event is compared: its name, one data line of JSON and the empty line that ends
    // it. Without that empty line a browser would not deliver the event to the page.
    const std::string inserted =
        "event: card-inserted\ndata: {\"reader\":\"Virtual PCD 00 01\"}\n\n";
    EXPECT_NE(stream.read_until(inserted).find(inserted), std::string::npos);
    stack().card(1).pull();
    const std::string removed = "event: card-removed\ndata: {\"reader\":\"Virtual PCD 00 01\"}\n\n";
    EXPECT_NE(stream.read_until(removed).find(removed), std::string::npos);
}

TEST_F(BridgeServer, EventsForReadersComingAndGoing) {
    RawClient stream(port());
    stream.send("GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                "\r\n\r\n");
    stream.read_until("\r\n\r\n");
    // An event first, so the bridge surely saw the readers before they go.
    stack().card(1).insert(sim::demo_profile());
    stream.read_until("event: card-inserted");
    // Starting pcscd again without readers makes both readers vanish at once. The test waits for
    // the second one's event.
    stack().start_pcscd(sim::Readers::None);
    const std::string removed = "event: reader-removed\ndata: {\"reader\":\"Virtual PCD 00 01\"}";
    EXPECT_NE(stream.read_until(removed).find(removed), std::string::npos)
        << stream.read_until(removed, 0ms) << log();
    // The readers return with another start of pcscd while the same stream stays open, so the
    // stream has to survive the service going away twice.
    stack().start_pcscd(sim::Readers::Two);
    const std::string added = "event: reader-added\ndata: {\"reader\":\"Virtual PCD 00 00\"}";
    EXPECT_NE(stream.read_until(added).find(added), std::string::npos);
}

TEST_F(BridgeServer, HeadersOneByteAtATimeAreServed) {
    RawClient slow(port());
    const std::string request =
        "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
        "\r\nConnection: close\r\n\r\n";
    // The request is about 70 bytes long, so with 1 ms between them it takes somewhat over 70 ms,
    // within the header timeout of 500 ms. The server must put the pieces together and not expect
    // a whole request in one read.
    for (const char c : request) {
        slow.send(std::string_view(&c, 1));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_NE(slow.read_until("\"pcsc\":\"ok\"").find("HTTP/1.1 200 OK"), std::string::npos);
}

TEST_F(BridgeServer, UnfinishedHeadersAreCutOffWhileOthersAreServed) {
    RawClient stuck(port());
    // The headers stop in the middle of the Host line, so the server has nothing it could answer
    // yet.
    stuck.send("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1:");
    // Asked while the other connection is stuck: one slow client must not hold up the others.
    EXPECT_EQ(get("/v1/health").status, 200);
    EXPECT_TRUE(stuck.closed_by_peer(3s));
    // The stream's own timer closes the socket before the server's handler logs why.
    EXPECT_TRUE(logged("request not complete in time", 1s)) << log();

    RawClient silent(port());  // connects and never says a word
    EXPECT_TRUE(silent.closed_by_peer(3s));
}

TEST_F(BridgeServer, IdleKeepAliveConnectionIsClosed) {
    RawClient idle(port());
    idle.send("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n");
    EXPECT_NE(idle.read_until("\"pcsc\"").find("200 OK"), std::string::npos);
    // 1 s is longer than the header timeout of 500 ms, so that limit must not apply to a
    // connection that waits between two requests. The idle timeout of 2 s then ends it within the
    // next wait.
    EXPECT_FALSE(idle.closed_by_peer(1s)) << "kept for a next request";
    EXPECT_TRUE(idle.closed_by_peer(3s));
}

TEST_F(BridgeServer, OversizedHeadersAre431AndBodiesAre413) {
    const Answer headers = get("/v1/health", {{"X-Filler", std::string(9000, 'a')}});
    EXPECT_EQ(headers.status, 431);
    // The body is 5014 bytes long. The one accepted below has 3951, so the bound lies between the
    // two; the bound for headers likewise lies between 7000 and somewhat over 9000.
    const Answer body = post_read("{\"reader\": \"" + std::string(5000, 'a') + "\"}");
    EXPECT_EQ(body.status, 413);
    // Just under the bounds is served.
    EXPECT_EQ(get("/v1/health", {{"X-Filler", std::string(7000, 'a')}}).status, 200);
    // Spaces between JSON tokens mean nothing, so the body grows to the size wanted and stays a
    // valid request for a real reader.
    EXPECT_EQ(post_read("{\"fields\": [\"nric\"], \"reader\": \"Virtual PCD 00 00\"" +
                        std::string(3900, ' ') + "}")
                  .status,
              200);
}

/// The descriptors this process holds for good: the event watch opens PC/SC contexts for a moment
/// now and then, so the fewest seen over a short spell.
std::size_t lasting_descriptors() {
    // Looks once and then 20 more times, 10 ms apart. A context opened for a moment raises some of
    // the counts but not the smallest, unless it stays open for the whole 200 ms.
    std::size_t fewest = bridge_test::open_descriptors();
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(10ms);
        fewest = std::min(fewest, bridge_test::open_descriptors());
    }
    return fewest;
}

TEST_F(BridgeServer, HundredConcurrentRequestsLeakNothing) {
    // Client and server live in the same process, so the count covers both ends. The clients sit
    // in a block of their own to have their sockets closed before the second count.
    const std::size_t before = lasting_descriptors();
    {
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 100; ++i) {
            clients.push_back(std::make_unique<RawClient>(port()));
        }
        // All the connections are open before the first request goes out, so the server really
        // holds a hundred at once. Ten of them ask for the readers, which goes through PC/SC, and
        // ninety for health.
        for (std::size_t i = 0; i < clients.size(); ++i) {
            const char* target = i % 10 == 0 ? "/v1/readers" : "/v1/health";
            clients[i]->send(std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                             std::to_string(port()) + "\r\nConnection: close\r\n\r\n");
        }
        for (auto& client : clients) {
            EXPECT_NE(client->read_until("}").find("HTTP/1.1 200 OK"), std::string::npos);
            // Each request said "Connection: close", so the server has to hang up by itself after
            // the answer.
            EXPECT_TRUE(client->closed_by_peer(2s));
        }
    }
    EXPECT_EQ(post_read(R"({"fields": ["nric"]})").status, 200);
    // At most, and not equal: a descriptor that was open at the first count may have been closed
    // since.
    EXPECT_LE(lasting_descriptors(), before);
}

TEST_F(BridgeServer, ConnectionsPastTheCapAre503AndServedAgainAfter) {
    finish();
    Limits limits = test_limits();
    limits.max_connections = 8;
    start(limits);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<RawClient>(port()));
    }
    // Gives the server time to accept the eight connections, as connecting succeeds before the
    // server has taken them. The pause must stay below the header timeout of 500 ms, or the silent
    // connections would be cut off and their places free again.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(get("/v1/health").status, 503);
    idle.clear();
    int status = 0;
    // The server notices the closed connections one after another, so the request is repeated up
    // to 50 times with 20 ms between. It must succeed in the end, which shows that the places are
    // given back.
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
        std::this_thread::sleep_for(20ms);
        status = get("/v1/health").status;
    }
    EXPECT_EQ(status, 200);
}

TEST_F(BridgeServer, ListensOnLoopbackOnly) {
    // /proc/net lists listening sockets (state 0A) as hex address:port.
    char hex_port[8];
    // The kernel writes the port as four capital hex digits, so port 24880 becomes ":6130". With
    // the colon and the final zero that takes 6 of the 8 bytes.
    std::snprintf(hex_port, sizeof hex_port, ":%04X", port());
    std::set<std::string> listening;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line of each table holds the column titles.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "0A" && local.ends_with(hex_port)) {
                // Drops the colon and the four digits of the port, leaving the address alone.
                listening.insert(local.substr(0, local.size() - 5));
            }
        }
    }
    EXPECT_EQ(listening, (std::set<std::string>{"0100007F", "00000000000000000000000001000000"}));
}

/// Opens an event stream with `headers` (and Host); the status of its answer, the connection
/// kept in `streams`.
int open_stream(std::vector<std::unique_ptr<RawClient>>& streams, std::uint16_t port,
                const std::map<std::string, std::string>& headers = {}) {
    std::string request = "GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port);
    for (const auto& [name, value] : headers) {
        request += "\r\n" + name + ": " + value;
    }
    // The client is stored before anything is sent, so the connection outlives this function and
    // goes on holding its place. The caller ends the stream by removing it from `streams`.
    streams.push_back(std::make_unique<RawClient>(port));
    streams.back()->send(request + "\r\n\r\n");
    const std::string head = streams.back()->read_until("\r\n\r\n");
    // In "HTTP/1.1 200 OK" the code is the three characters from index 9. An answer cut short
    // gives 0, which no test takes for a status.
    return head.size() > 12 && head.starts_with("HTTP/1.1 ") ? std::stoi(head.substr(9, 3)) : 0;
}

struct WebPageCase {
    const char* what;
    std::map<std::string, std::string> headers;
};

// A browser sends navigations and no-cors requests (iframes, images, EventSource without
// credentials) without an Origin; their Sec-Fetch headers still say a page made them.
TEST_F(BridgeServer, WebPageRequestsWithoutAnAllowedOriginAre403) {
    // No case has an allowed Origin, and one telling header is enough: "same-site" alone or
    // "nested-navigate" alone is refused. An address typed by hand has the site "none" but is
    // still a navigation, so it is refused too. The event stream is tried along with health and
    // the read, as an EventSource is one of the requests that come without an Origin.
    for (const WebPageCase& c : {
             WebPageCase{"Iframe",
                         {{"Sec-Fetch-Site", "cross-site"},
                          {"Sec-Fetch-Mode", "navigate"},
                          {"Sec-Fetch-Dest", "iframe"}}},
             WebPageCase{"Image",
                         {{"Sec-Fetch-Site", "cross-site"},
                          {"Sec-Fetch-Mode", "no-cors"},
                          {"Sec-Fetch-Dest", "image"}}},
             WebPageCase{"SameSitePage", {{"Sec-Fetch-Site", "same-site"}}},
             WebPageCase{"NestedNavigation", {{"Sec-Fetch-Mode", "nested-navigate"}}},
             WebPageCase{"TypedIntoTheAddressBar",
                         {{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "navigate"}}},
             WebPageCase{"RefusedOriginWithCors",
                         {{"Origin", "https://evil.example"}, {"Sec-Fetch-Mode", "cors"}}},
         }) {
        std::vector<std::unique_ptr<RawClient>> streams;
        EXPECT_EQ(open_stream(streams, port(), c.headers), 403) << c.what;
        for (const Answer& answer : {get("/v1/health", c.headers), post_read("{}", c.headers)}) {
            EXPECT_EQ(answer.status, 403) << c.what;
            EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "(none)") << c.what;
        }
    }
    // An allowed page's own fetch, and a local program that names itself no page.
    EXPECT_EQ(
        get("/v1/health",
            {{"Origin", CLINIC}, {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "cors"}})
            .status,
        200);
    // The same site "none" as the typed address, but the mode is "cors" and not a navigation, so
    // it passes as a local program.
    EXPECT_EQ(get("/v1/health", {{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "cors"}}).status,
              200);
    EXPECT_NE(log().find("GET /v1/events 403 origin=-"), std::string::npos) << log();
}

// Local programs count as one more origin: none of them can take the slots of the others.
TEST_F(BridgeServer, EventStreamsAreCappedPerOriginAndInAll) {
    finish();
    Limits limits = test_limits();
    limits.max_event_streams = 6;
    limits.max_event_streams_per_origin = 4;
    start(limits);
    std::vector<std::unique_ptr<RawClient>> streams;
    // Requests without an Origin share one count, so the fifth is refused although two of the six
    // places are still free. The kiosk then takes those two.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(open_stream(streams, port()), 200) << i;
    }
    EXPECT_EQ(open_stream(streams, port()), 429);
    EXPECT_EQ(open_stream(streams, port(), {{"Origin", KIOSK}}), 200);
    EXPECT_EQ(open_stream(streams, port(), {{"Origin", KIOSK}}), 200);
    // The clinic has no stream yet and is far from its own limit of four. 4 local and 2 kiosk
    // streams make 6, so the total is what refuses it.
    EXPECT_EQ(open_stream(streams, port(), {{"Origin", CLINIC}}), 429) << "six in all";

    // A closed stream's slot is free once the server has noticed the hang-up.
    streams.erase(streams.begin());
    int status = 0;
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
        // Made anew in each round, so a refused connection is closed before the next try and does
        // not pile up.
        std::vector<std::unique_ptr<RawClient>> again;
        status = open_stream(again, port(), {{"Origin", CLINIC}});
        if (status != 200) {
            std::this_thread::sleep_for(20ms);
        }
    }
    EXPECT_EQ(status, 200);
}

// A local program may name any Origin it likes; it is still one user.
TEST_F(BridgeServer, EventStreamsAreCappedPerUserWhateverOriginsTheyName) {
    finish();
    Limits limits = test_limits();
    // Lower than any limit per origin reached here: the three streams come from three different
    // origins, one each, so only a count per user can refuse the fourth.
    limits.max_event_streams_per_user = 3;
    start(limits);
    std::vector<std::unique_ptr<RawClient>> streams;
    EXPECT_EQ(open_stream(streams, port()), 200);
    EXPECT_EQ(open_stream(streams, port(), {{"Origin", KIOSK}}), 200);
    EXPECT_EQ(open_stream(streams, port(), {{"Origin", CLINIC}}), 200);
    // Sent by hand and not through open_stream, because that gives back the status alone and this
    // test also needs the message.
    streams.push_back(std::make_unique<RawClient>(port()));
    streams.back()->send("GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                         "\r\nOrigin: " + KIOSK + "\r\n\r\n");
    const std::string refused = streams.back()->read_until("}");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 429")) << refused;
    EXPECT_NE(refused.find("Too many event streams are open for this user"), std::string::npos)
        << refused;
}

/// The bridge's answers to a client of user `uid`, as the fork of a root test can be.
class OtherUser : public BridgeServer {
  protected:
    void SetUpWithStack() override {
        // The forked client must change its user id, which only root may do. Skipping here comes
        // before the server is started, so TearDown finds none to stop.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "a client of another user needs the test to run as root";
        }
        BridgeServer::SetUpWithStack();
    }

    // Hides the free function ask of the same name inside this class. "Connection: close" makes
    // the bridge hang up after the answer, which is what ends the child's reading; the length is
    // sent even when it is 0.
    std::string ask(uid_t uid, const std::string& method, const std::string& target,
                    const std::string& body = "") {
        return bridge_test::ask_as(uid, port(),
                                   method + " " + target +
                                       " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                                       "\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\nConnection: close\r\n\r\n" + body);
    }
};

// The log test below writes this number out in its expected text, so the two must be changed
// together.
constexpr uid_t NOBODY = 65534;

// Anything that tells of the card goes only to the user who runs the bridge; health stays open.
TEST_F(OtherUser, AnotherUserIsRefusedTheCardItsReadersAndItsEvents) {
    struct Case {
        const char* method;
        const char* target;
        const char* body;
        int other_user;
        int same_user;
    };
    for (const Case& c :
         {Case{"POST", "/v1/read", R"({"photo": true})", 403, 200},
          Case{"GET", "/v1/events", "", 403, 200}, Case{"GET", "/v1/readers", "", 403, 200},
          Case{"GET", "/v1/health", "", 200, 200}}) {
        const std::string refused = ask(NOBODY, c.method, c.target, c.body);
        EXPECT_EQ(bridge_test::status_of(refused), c.other_user) << c.target << ": " << refused;
        // The same request through the same kind of child, now as the user running the bridge.
        // Only the user differs from the call above, so a different status can have no other
        // cause.
        const std::string served = ask(::geteuid(), c.method, c.target, c.body);
        EXPECT_EQ(bridge_test::status_of(served), c.same_user) << c.target << ": " << served;
        if (c.other_user == 403) {
            EXPECT_NE(refused.find("The card bridge serves only the user who started it."),
                      std::string::npos)
                << refused;
            // Not even the names of the readers may appear in a refusal.
            EXPECT_EQ(refused.find("Virtual PCD"), std::string::npos) << refused;
        }
    }
    // A refused read never reaches the card.
    stack().card(0).clear_log();
    // Asserted first, since an empty card log would prove nothing if the request had failed in
    // some other way.
    ASSERT_EQ(bridge_test::status_of(ask(NOBODY, "POST", "/v1/read", "{}")), 403);
    EXPECT_TRUE(stack().card(0).log().empty());
}

TEST_F(OtherUser, TheLogNamesWhyAndWhoNeverTheCard) {
    ASSERT_EQ(bridge_test::status_of(ask(NOBODY, "POST", "/v1/read", "{}")), 403);
    ASSERT_EQ(bridge_test::status_of(ask(NOBODY, "GET", "/v1/events")), 403);
    const std::string self = "uid " + std::to_string(::geteuid());
    // The reason gives both users, the one who asked and the one the bridge runs as, so the line
    // explains itself without further records.
    const std::string reason =
        "(refused: peer is another user (uid 65534, the bridge runs as " + self + "))";
    // Waits for the line, as the answer may reach the client before the server has written its
    // log.
    EXPECT_TRUE(logged("POST /v1/read 403 origin=- " + reason, 2s)) << log();
    EXPECT_TRUE(logged("GET /v1/events 403 origin=- " + reason, 2s)) << log();
    EXPECT_EQ(log().find("Virtual PCD"), std::string::npos) << log();
}

TEST_F(BridgeServer, DefaultLimitsLeaveEveryOriginAStream) {
    // Checks the defaults themselves and not test_limits(), so changing one of the two numbers
    // alone cannot let a single origin fill the server.
    const Limits limits;
    EXPECT_LT(limits.max_event_streams_per_origin, limits.max_event_streams);
    EXPECT_GE(limits.max_event_streams, 3 * limits.max_event_streams_per_origin)
        << "local programs and two allowed origins each get their full share";
}

// The photo is the most sensitive item and the slowest to read: not without being asked for.
TEST_F(BridgeServer, PhotoOnlyWhenAskedFor) {
    struct Case {
        const char* body;
        std::map<std::string, std::string> headers;
        bool photo;
    };
    // A missing body, an empty object and an explicit false all mean no photo, even for the kiosk,
    // whose grant includes it. Only a plain true brings it.
    for (const Case& c : {Case{R"({"fields": ["name"]})", {{"Origin", KIOSK}}, false},
                          Case{"{}", {{"Origin", KIOSK}}, false}, Case{"", {}, false},
                          Case{R"({"photo": false})", {}, false},
                          Case{R"({"fields": ["name"], "photo": true})", {{"Origin", KIOSK}}, true},
                          Case{R"({"photo": true})", {}, true}}) {
        stack().card(0).clear_log();
        const Answer answer = post_read(c.body, c.headers);
        ASSERT_EQ(answer.status, 200) << c.body << answer.body;
        EXPECT_EQ(answer.json().contains("photo"), c.photo) << c.body;
        // Looks at what the card was asked and not just at the answer: a photo that was read and
        // then thrown away would fail here. It also shows that the file is read when the photo is
        // wanted.
        EXPECT_EQ(std::ranges::count(files_read(stack().card(0).log()), sim::PHOTO_FILE) > 0,
                  c.photo)
            << c.body;
    }
}

// RFC 9112: a request whose Transfer-Encoding is not exactly chunked cannot be framed; taking it
// by its Content-Length (or as empty) would read the rest as a second request.
TEST_F(BridgeServer, TransferEncodingOtherThanChunkedIs400AndCloses) {
    const std::string body = R"({"fields": ["nric"]})";
    // The chunk's size is written in hex: 14 is 20, the length of the body. The chunk of size 0
    // ends the body.
    const std::string chunked = "14\r\n" + body + "\r\n0\r\n\r\n";
    // A complete second request sent right behind the first. If the server mistook where the first
    // one ends, it would answer this one too.
    const std::string smuggled =
        "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n";
    struct Case {
        std::string encoding;
        bool cors;  // false: the HTTP parser refuses it before the header is whole
    };
    // Content-Length fits the chunked text exactly, so going by it would look plausible and still
    // be wrong. In the last case the encoding carries a line break, which puts the header into the
    // request twice. Where cors is false, the parser gives up before the Origin can be used.
    for (const auto& [encoding, cors] :
         {Case{"chunked, identity", true}, Case{"identity", true}, Case{"xchunked", true},
          Case{"gzip, chunked", false}, Case{"chunked\r\nTransfer-Encoding: chunked", false}}) {
        RawClient client(port());
        client.send("POST /v1/read HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                    "\r\nOrigin: " + KIOSK + "\r\nTransfer-Encoding: " + encoding +
                    "\r\nContent-Length: " + std::to_string(chunked.size()) + "\r\n\r\n" + chunked +
                    smuggled);
        // Waits for a text that no answer contains, in order to collect whatever arrives until the
        // connection closes or 2 s pass. The length is given because the text begins with a zero
        // byte, where an ordinary C string would end.
        const std::string answer = client.read_until(std::string_view("\0never\0", 7), 2s);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 ")) << encoding << ": " << answer;
        EXPECT_EQ(
            answer.find(std::string("Access-Control-Allow-Origin: ") + KIOSK) != std::string::npos,
            cors)
            << encoding;
        // Searching from index 1 skips the status line at the start, so a find would mean that a
        // second answer was sent on this connection.
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << encoding << ": " << answer;
        EXPECT_TRUE(client.closed_by_peer(1s)) << encoding;
    }
    // The counterpart: the same chunks with the plain encoding must be read and served, so the
    // refusals above are due to the encoding and not to the body.
    RawClient client(port());
    client.send("POST /v1/read HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + chunked);
    EXPECT_TRUE(client.read_until("\"nric\"").starts_with("HTTP/1.1 200 ")) << "chunked is served";
}

struct EarlyErrorCase {
    const char* what;
    std::string request;  // after the request line and Host
    int status;
};

// A page must be able to tell "too large" from "bridge not running": an answer given before the
// request was served still carries CORS once the Origin was read and is allowed.
TEST_F(BridgeServer, EarlyErrorsCarryCorsForAnAllowedOrigin) {
    // Over the limit for a body. In the chunked case its size is the hex number 1388, which is
    // 5000, so there the excess shows in the chunk and not in a Content-Length. "zz" in the last
    // case is no hex number at all.
    const std::string big_body(5000, ' ');
    for (const EarlyErrorCase& c : {
             EarlyErrorCase{"TooLargeBody", "Content-Length: 5000\r\n\r\n" + big_body, 413},
             EarlyErrorCase{
                 "TooLargeChunkedBody",
                 "Transfer-Encoding: chunked\r\n\r\n1388\r\n" + big_body + "\r\n0\r\n\r\n", 413},
             EarlyErrorCase{"MalformedChunks", "Transfer-Encoding: chunked\r\n\r\nzz\r\n\r\n", 400},
         }) {
        for (const char* origin : {KIOSK, "https://evil.example"}) {
            RawClient client(port());
            client.send("POST /v1/read HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                        "\r\nOrigin: " + origin + "\r\n" + c.request);
            // The error is a JSON object, so the closing brace marks its end; the connection need
            // not close for the test to go on.
            const std::string answer = client.read_until("}");
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(c.status)))
                << c.what << ": " << answer;
            const bool cors = answer.find(std::string("Access-Control-Allow-Origin: ") + origin) !=
                              std::string::npos;
            // The status is the same for both origins, but only the allowed one is named in the
            // answer. Making a std::string compares the text and not the two pointers.
            EXPECT_EQ(cors, origin == std::string(KIOSK)) << c.what << " " << origin;
        }
    }
}

TEST_F(BridgeServer, ConnectionCapAnswerCarriesCorsForAnAllowedOrigin) {
    finish();
    Limits limits = test_limits();
    limits.max_connections = 2;
    start(limits);
    // Two silent connections fill the server. The pause after them must be long enough for both to
    // be accepted and shorter than the header timeout of 500 ms, after which they would be
    // dropped.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 2; ++i) {
        idle.push_back(std::make_unique<RawClient>(port()));
    }
    std::this_thread::sleep_for(100ms);
    // The request is over the limit, yet its headers must still be read, as the Origin in them
    // decides whether the 503 may carry CORS.
    const Answer allowed = get("/v1/health", {{"Origin", KIOSK}});
    EXPECT_EQ(allowed.status, 503);
    EXPECT_EQ(allowed.header("Access-Control-Allow-Origin"), KIOSK);
    // Both origins get the same 503. The unlisted one is not turned into a 403 here; it merely
    // lacks the CORS header.
    const Answer refused = get("/v1/health", {{"Origin", "https://evil.example"}});
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("Access-Control-Allow-Origin"), "(none)");
}

}  // namespace
}  // namespace bridge
