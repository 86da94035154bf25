// The native messages and their answers, on a card side in memory: the same grants, statuses
// and messages as the HTTP side, the origin as the only key to them, and an answer with the
// largest card there can be within the browser's 1 MiB.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string_view>

#include "bridge/native/NativeFraming.h"
#include "bridge/native/NativeMessages.h"
#include "card/Fields.h"
#include "card/RecordJson.h"
#include "tests/bridge/FieldSets.h"

namespace bridge {
namespace {

using nlohmann::json;

// The policy finds a grant by this exact text: the case OriginWithPathIsAnother adds one slash at
// the end and is already refused.
constexpr const char* CLINIC = "https://clinic.example";

/// One reader with a card; a read gives back the fields asked for, each holding its key.
class MemoryCard : public CardAccess {
  public:
    ServiceState service() override { return ServiceState::Ok; }
    ReadersResult readers() override {
        return std::vector<ReaderInfo>{{"Reader 0", CardPresence::Present}};
    }
    // The record echoes its query, so a test can tell from the answer which fields reached the
    // card: asking for name and nric gives {"name":"name","nric":"nric"}. The reader named in the
    // query plays no part, since the answer says "Reader 0" whatever was asked.
    ReadResult read(const CardQuery& query) override {
        json record = json::object();
        for (const std::string_view key : query.fields.keys()) {
            record[std::string(key)] = key;
        }
        // The two photo bytes come back even when the query says PhotoChoice::Skip, so an answer
        // without a photo proves that answer_read itself left it out.
        return CardRecord{"Reader 0", record.dump(), std::vector<std::uint8_t>{0xFF, 0xD8}};
    }
    std::vector<CardEvent> wait_events(std::chrono::milliseconds) override { return {}; }
    void cancel() override {}
};

// The grants cover the paths the tests take: two fields without the photo, everything, and one
// field for a page that may sit inside any other page. The first names no FrameGrant, so the
// framed cases for CLINIC run on the default one.
Policy clinic_policy() {
    Policy policy;
    policy.origins[CLINIC] = Grant{fields_of({"name", "nric"}), PhotoGrant::Refused};
    policy.origins["http://127.0.0.1:8000"] = full_grant();
    policy.origins["https://portal.example"] =
        Grant{fields_of({"name"}), PhotoGrant::Refused, FrameGrant::AnyTop};
    return policy;
}

struct ReplyCase {
    const char* what;
    const char* message;
    json id;           // the id the reply carries
    int status;        // 0: an "ok" reply
    const char* says;  // in the error's message
};

class Reply : public testing::TestWithParam<ReplyCase> {};

/// The router's reply to `message` carries `id` and is "ok" (`status` 0) or an error of `status`
/// whose message holds `says`.
void expect_reply(const std::string& message, const json& id, int status, const char* says) {
    MemoryCard card;
    const NativeRouter router(clinic_policy(), card);
    const NativeRoute route = router.route(message);
    // This helper fits messages that the router answers at once. A granted read or watch comes
    // back as another alternative of the variant and stops the test here, with its index printed.
    ASSERT_TRUE(std::holds_alternative<NativeReply>(route)) << route.index();
    const json reply = json::parse(std::get<NativeReply>(route).json);
    EXPECT_EQ(reply["id"], id);
    if (status == 0) {
        EXPECT_TRUE(reply.contains("ok")) << reply;
        return;
    }
    ASSERT_TRUE(reply.contains("error")) << reply;
    EXPECT_EQ(reply["error"]["status"], status) << reply;
    // `says` is looked for anywhere in the message, so a case can pin the telling words and leave
    // the rest free. An empty `says` would match any message.
    EXPECT_NE(reply["error"]["message"].get<std::string>().find(says), std::string::npos) << reply;
}

TEST_P(Reply, HasTheBridgesStatusAndMessage) {
    expect_reply(GetParam().message, GetParam().id, GetParam().status, GetParam().says);
}

// The table also fixes which check wins. The type "transmit" is 404 for the granted clinic but 403
// for another origin, while health is answered even without an origin. A message whose id is
// missing or not a number gets 400 with a null id, as there is none to repeat. The lambda makes
// `what` a part of the test's name, so it must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Native, Reply,
    testing::Values(
        ReplyCase{"HealthForAnyone", R"({"id":1,"origin":"https://evil.example","type":"health"})",
                  1, 0, ""},
        ReplyCase{"HealthWithoutOrigin", R"({"id":2,"type":"health"})", 2, 0, ""},
        ReplyCase{"ReadersForTheGranted", R"({"id":3,"origin":"https://clinic.example",
                  "type":"readers"})",
                  3, 0, ""},
        ReplyCase{"ReadersForOthers",
                  R"({"id":4,"origin":"https://evil.example","type":"readers"})", 4, 403,
                  "not allowed"},
        ReplyCase{"ReadWithoutOrigin", R"({"id":5,"type":"read"})", 5, 403, "not allowed"},
        ReplyCase{"OriginNotText", R"({"id":6,"origin":["https://clinic.example"],"type":"read"})",
                  6, 403, "not allowed"},
        ReplyCase{"WatchForOthers", R"({"id":7,"origin":"https://evil.example","type":"watch"})", 7,
                  403, "not allowed"},
        ReplyCase{"OriginWithPathIsAnother",
                  R"({"id":8,"origin":"https://clinic.example/","type":"read"})", 8, 403,
                  "not allowed"},
        ReplyCase{"FieldNotGranted",
                  R"({"id":9,"origin":"https://clinic.example","type":"read",
                      "fields":["name","religion"]})",
                  9, 403, "\"religion\" is not granted to https://clinic.example"},
        ReplyCase{"PhotoNotGranted",
                  R"({"id":10,"origin":"https://clinic.example","type":"read","photo":true})", 10,
                  403, "photo is not granted"},
        ReplyCase{"UnknownField",
                  R"({"id":11,"origin":"https://clinic.example","type":"read","fields":["nmae"]})",
                  11, 400, "Unknown field \"nmae\""},
        ReplyCase{"UnknownMember",
                  R"({"id":12,"origin":"https://clinic.example","type":"read","raw":"00A4"})", 12,
                  400, "Unknown member \"raw\""},
        ReplyCase{"UnknownType", R"({"id":13,"origin":"https://clinic.example","type":"transmit"})",
                  13, 404,
                  "No such message type. The host answers \"health\", \"readers\", \"read\" "
                  "and \"watch\"."},
        // A page that is not granted learns nothing, not even which types there are.
        ReplyCase{"UnknownTypeForOthers",
                  R"({"id":15,"origin":"https://evil.example","type":"transmit"})", 15, 403,
                  "not allowed"},
        ReplyCase{"NoType", R"({"id":14,"origin":"https://clinic.example"})", 14, 404,
                  "No such message type"},
        ReplyCase{"NoId", R"({"origin":"https://clinic.example","type":"read"})", nullptr, 400,
                  "\"id\""},
        ReplyCase{"IdNotANumber", R"({"id":"1","type":"health"})", nullptr, 400, "\"id\""},
        ReplyCase{"NotAnObject", R"([1, 2])", nullptr, 400, "JSON object"}),
    [](const auto& info) { return info.param.what; });

struct FrameCase {
    const char* what;
    const char* origin;
    // Kept as JSON and not as text, because TopNotText has to pass an array here.
    json top;  // "top" as the extension writes it for a page inside a frame
    const char* type;
    int status;        // 0: an "ok" reply
    const char* says;  // in the error's message
};

class FramedPage : public testing::TestWithParam<FrameCase> {};

// A granted page inside a frame is answered only when the top-level page's origin is granted
// too, or the page's own grant allows any page around it; health stays open to all.
TEST_P(FramedPage, IsAnsweredOnlyInsideAGrantedPageUnlessItsGrantSaysFrames) {
    const json message{{"id", 15},
                       {"origin", GetParam().origin},
                       {"top", GetParam().top},
                       {"type", GetParam().type}};
    if (GetParam().status == 0 && std::string_view(GetParam().type) == "read") {
        // A read that may go ahead is handed to the card, not answered at once.
        MemoryCard card;
        const NativeRouter router(clinic_policy(), card);
        const NativeRoute route = router.route(message.dump());
        ASSERT_TRUE(std::holds_alternative<NativeRead>(route)) << route.index();
        // The route keeps the id as its JSON text, so the number 15 of the message is compared as
        // "15".
        EXPECT_EQ(std::get<NativeRead>(route).id, "15");
        return;
    }
    expect_reply(message.dump(), 15, GetParam().status, GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(
    Native, FramedPage,
    testing::Values(
        FrameCase{"ReadInAnUngrantedPage", CLINIC, "https://evil.example", "read", 403,
                  "inside a frame of https://evil.example, which is not allowed"},
        FrameCase{"ReadersInAnUngrantedPage", CLINIC, "https://evil.example", "readers", 403,
                  "inside a frame of https://evil.example"},
        FrameCase{"WatchInAnOpaquePage", CLINIC, "null", "watch", 403, "inside a frame of null"},
        FrameCase{"TopNotText", CLINIC, json::array({CLINIC}), "read", 403,
                  "inside a frame of a page"},
        FrameCase{"ReadInAGrantedPage", CLINIC, "http://127.0.0.1:8000", "read", 0, ""},
        FrameCase{"ReadInItsOwnOrigin", CLINIC, CLINIC, "read", 0, ""},
        FrameCase{"ReadWhereTheGrantAllowsAnyPage", "https://portal.example",
                  "https://evil.example", "read", 0, ""},
        FrameCase{"HealthForAnyone", CLINIC, "https://evil.example", "health", 0, ""}),
    [](const auto& info) { return info.param.what; });

TEST(NativeRouter, InvalidJsonIsAFault) {
    MemoryCard card;
    const NativeRouter router(clinic_policy(), card);
    // Each text fails in its own way: an object cut short, bytes that are not UTF-8, a UTF-8 lead
    // byte without its second byte inside a string, and a number too large for a double. As
    // nothing was parsed there is no id to answer to, hence a fault and not a reply, even where
    // the text shows an id.
    for (const char* garbage :
         {"{\"id\": 1", "\xff\xfe", "{\"id\":1,\"type\":\"\xc3\"}", "1e999"}) {
        EXPECT_TRUE(std::holds_alternative<NativeFault>(router.route(garbage))) << garbage;
    }
}

TEST(NativeRouter, ReadAsksForTheGrantedFieldsInRecordOrder) {
    MemoryCard card;
    const NativeRouter router(clinic_policy(), card);
    const NativeRoute route = router.route(
        R"({"id": 7, "origin": "https://clinic.example", "type": "read", "fields": ["nric", "name"],
            "photo": false, "reader": "Reader 0"})");
    ASSERT_TRUE(std::holds_alternative<NativeRead>(route));
    const NativeRead& job = std::get<NativeRead>(route);
    EXPECT_EQ(job.id, "7");
    // The message asks for nric before name, yet the keys come out with name first: the order is
    // that of the record and not the page's.
    EXPECT_EQ(job.query.fields.keys(), (std::vector<std::string_view>{"name", "nric"}));
    EXPECT_EQ(job.query.reader, "Reader 0");
    EXPECT_EQ(job.query.photo, PhotoChoice::Skip);

    // The card handed over photo bytes as well. Comparing the whole reply shows that they were
    // dropped, as any further member would make the two objects differ.
    const json reply = json::parse(router.answer_read(job, card.read(job.query)));
    EXPECT_EQ(reply, json::parse(R"({"id": 7, "ok": {"reader": "Reader 0",
                                     "record": {"name": "name", "nric": "nric"}}})"));
}

// As over HTTP: no fields is the whole grant, and the photo only when asked for.
TEST(NativeRouter, ReadWithoutFieldsGetsTheWholeGrantAndThePhotoOnlyWhenAsked) {
    MemoryCard card;
    const NativeRouter router(clinic_policy(), card);
    for (const bool photo : {false, true}) {
        const NativeRoute route = router.route(
            std::string(R"({"id": 1, "origin": "http://127.0.0.1:8000", "type": "read")") +
            (photo ? R"(, "photo": true})" : "}"));
        ASSERT_TRUE(std::holds_alternative<NativeRead>(route));
        const NativeRead& job = std::get<NativeRead>(route);
        EXPECT_EQ(job.query.fields.size(), mykad::FIELD_COUNT);
        const json reply = json::parse(router.answer_read(job, card.read(job.query)));
        if (photo) {
            // The card's bytes FF D8 split into the six-bit groups 111111, 111101 and 1000 filled
            // up with 00, which are the base64 digits "/", "9" and "g"; one "=" completes the
            // group of four.
            EXPECT_EQ(reply["ok"]["photo"], "data:image/jpeg;base64,/9g=");
        } else {
            EXPECT_FALSE(reply["ok"].contains("photo")) << reply;
        }
    }
}

TEST(NativeRouter, CardFaultsHaveTheBridgesStatuses) {
    MemoryCard card;
    const NativeRouter router(clinic_policy(), card);
    // The fault is handed to answer_read directly, so the query can stay at its defaults. The id
    // text "3" must come back as the number 3.
    const NativeRead job{"3", CardQuery{}};
    const struct {
        CardFault::Kind kind;
        int status;
    } cases[] = {{CardFault::Kind::NoReader, 404},
                 {CardFault::Kind::Busy, 409},
                 {CardFault::Kind::Refused, 422},
                 {CardFault::Kind::Unavailable, 503}};
    for (const auto& c : cases) {
        const json reply = json::parse(router.answer_read(job, refuse(c.kind, "It failed.")));
        // The outer parentheses are needed: without them the preprocessor would split the braces
        // at their commas and see too many macro arguments.
        EXPECT_EQ(reply,
                  (json{{"id", 3}, {"error", {{"status", c.status}, {"message", "It failed."}}}}));
    }
}

TEST(NativeRouter, WatchIsRoutedForTheGranted) {
    MemoryCard card;
    const NativeRouter router(clinic_policy(), card);
    const NativeRoute route =
        router.route(R"({"id": -4, "origin": "https://clinic.example", "type": "watch"})");
    ASSERT_TRUE(std::holds_alternative<NativeWatch>(route));
    EXPECT_EQ(std::get<NativeWatch>(route).id, "-4");
}

TEST(EventMessage, NamesTheEventAndTheReader) {
    // The quotes in the reader's name must be escaped for the message to stay valid JSON; parsing
    // it back has to give the same name.
    EXPECT_EQ(json::parse(event_message({CardEvent::Kind::CardInserted, "Reader \"0\""})),
              (json{{"event", "card-inserted"}, {"reader", "Reader \"0\""}}));
    EXPECT_EQ(json::parse(event_message({CardEvent::Kind::ReaderRemoved, "R"}))["event"],
              "reader-removed");
}

TEST(NativeRouter, TheLargestCardFitsTheBrowsersLimit) {
    // Every text field as long as the file bytes it may come from, each byte a control character
    // that the JSON escapes six bytes wide, and a photo filling its whole file.
    mykad::MyKadData data;
    for (const mykad::FieldSpec& spec : mykad::FIELD_TABLE) {
        // For a member of another type, get_if gives null and the field is passed over. The age
        // and the photo are therefore set by hand after the loop.
        if (const auto* member = std::get_if<std::string mykad::MyKadData::*>(&spec.member)) {
            data.*(*member) =
                std::string(static_cast<std::size_t>(mykad::file_spec(spec.file).length), '\x01');
        }
    }
    data.age = 100;
    data.photo_jpeg.assign(static_cast<std::size_t>(mykad::PHOTO_LENGTH), 0xFF);
    const std::vector<std::uint8_t> photo(data.photo_jpeg.begin(), data.photo_jpeg.end());
    const CardRecord record{
        std::string(200, 'R'),
        mykad::record_json(data, mykad::FieldSet::all(), mykad::JsonStyle::Compact), photo};
    // PhotoChoice::Read is what brings the photo into the reply. With Skip it would be left out,
    // and the reply would no longer be the largest one.
    const CardQuery query{std::nullopt, {}, PhotoChoice::Read};
    MemoryCard card;
    const std::string reply =
        NativeRouter(clinic_policy(), card).answer_read(NativeRead{"1", query}, record);
    // Makes sure the six-byte escapes are really there. Had the control bytes been dropped on the
    // way, the reply would be much smaller and the size check below would pass without proving
    // anything.
    EXPECT_NE(reply.find("\\u0001"), std::string::npos);
    // frame gives no value for a message over the limit, so this is the size check itself; the
    // size is printed when it fails.
    EXPECT_TRUE(frame(reply).has_value()) << reply.size();
}

}  // namespace
}  // namespace bridge
