// The JPN command exchange and chunked file reads, through a real pcscd and the virtual card,
// checked against the APDUs the card received.

#include <gtest/gtest.h>

#include <stdexcept>

#include "card/Protocol.h"
#include "pcsc/API.h"
#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tests/card/CardTestSupport.h"

namespace mykad {
namespace {

using card_test::hex;

// Runs select_jpn, read_jpn_file and transmit against the virtual card while a sim::Faults makes
// it answer oddly, then compares the returned bytes, the error text and the card's APDU log with
// fixed hex strings. The fixture's connect() and select() put the faults in place first and clear
// the log last, so a log holds just what the test body sent. Expected file contents come from
// files_, which is built from the demo profile before the body runs. SELECT is both an expected
// log line and a key for scripted answers, so its spacing has to match what hex() prints.
const std::string SELECT = "00 A4 04 00 0A A0 00 00 00 74 4A 50 4E 00 10";

class ProtocolTest : public sim::StackTest {
  protected:
    void SetUpWithStack() override { files_ = sim::jpn_files(sim::demo_profile()); }

    /// Gives the card `faults`, connects to it and forgets the log.
    pcsc::SharedConnection connect(const sim::Faults& faults = {}) {
        // The faults are set before anything is sent, so they can also hit the SELECT that
        // select_jpn sends later.
        card().set_faults(faults);
        auto result = pcsc::connect_to_reader(pcsc::Reader{sim::READER_0}, "share", "t0t1");
        if (!result) {
            // This is not a MyKadError, so error_of would let it through and a failed setup cannot
            // pass for a message under test.
            throw std::runtime_error("no connection: " + result.error.value_or(""));
        }
        card().clear_log();
        // std::get throws if the variant holds another kind of connection, so this relies on
        // "share" above giving a SharedConnection.
        return std::get<pcsc::SharedConnection>(std::move(*result.connection));
    }

    /// Gives the card `faults`, connects, selects the application and forgets the log.
    pcsc::SharedConnection select(const sim::Faults& faults = {}) {
        pcsc::SharedConnection connection = connect(faults);
        select_jpn(connection);
        // Drops the SELECT, and a GET RESPONSE if one followed it, so that index 0 of the log is
        // the first Set Length of a read.
        card().clear_log();
        return connection;
    }

    sim::VirtualCard& card() { return stack().card(0); }

    /// The APDUs the card received since the log was last cleared.
    std::vector<std::string> log() {
        std::vector<std::string> lines;
        for (const Bytes& apdu : card().log()) {
            lines.push_back(hex(apdu));
        }
        return lines;
    }

    /// `length` bytes of JPN file `file_no` from `offset`, as the card stores them.
    Bytes file_bytes(int file_no, std::size_t offset, std::size_t length) const {
        // at() throws for a file number the profile did not produce, where operator[] could not be
        // used on a const map.
        const Bytes& file = files_.at(file_no);
        // There is no range check: offset + length must lie within the file. For file 1 at offset
        // 3 with 421 bytes, the file must hold at least 424.
        return Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
                     file.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }

    /// The message of the MyKadError that `read` raises.
    template <typename Read>
    static std::string error_of(Read read) {
        // Other exception types pass through and fail the test. A read that returns normally gives
        // "no error", which matches none of the expected messages.
        try {
            read();
        } catch (const MyKadError& error) {
            return error.what();
        }
        return "no error";
    }

  private:
    sim::JpnFiles files_;
};

TEST_F(ProtocolTest, SelectSendsTheApplicationIdentifier) {
    // Uses connect() and not select(), because select() would clear the very APDU this test looks
    // for.
    pcsc::SharedConnection connection = connect();
    select_jpn(connection);
    EXPECT_EQ(log(), std::vector<std::string>{SELECT});
}

TEST_F(ProtocolTest, SelectAnsweredMoreDataIsFollowedByGetResponse) {
    sim::Faults faults;
    // The card answers the SELECT with 61 12, and the second byte of that status becomes the Le of
    // the GET RESPONSE.
    faults.select_more_data = 0x12;
    pcsc::SharedConnection connection = connect(faults);
    select_jpn(connection);
    EXPECT_EQ(log(), (std::vector<std::string>{SELECT, "00 C0 00 00 12"}));
}

TEST_F(ProtocolTest, SelectRefusedNamesTheStatus) {
    sim::Faults faults;
    faults.select_refused = sim::Sw{0x6A, 0x82};
    pcsc::SharedConnection connection = connect(faults);
    EXPECT_EQ(error_of([&] { select_jpn(connection); }),
              "Not a readable MyKad JPN application (SW=6A 82). Insert a MyKad contact-side down.");
}

TEST_F(ProtocolTest, ReadsInChunksOfAtMost240LowByteFirst) {
    pcsc::SharedConnection connection = select();
    // 421 bytes split into 240 (F0) and 181 (B5). The second pass starts at 3 + 240 = 243, sent as
    // F3 00. Each pass is Set Length, Select Info and Read Info, and the same length appears in
    // all three.
    EXPECT_EQ(read_jpn_file(connection, 1, 3, 421), file_bytes(1, 3, 421));
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "C8 32 00 00 05 08 00 00 F0 00",
                         "CC 00 00 00 08 01 00 01 00 03 00 F0 00",
                         "CC 06 00 00 F0",
                         "C8 32 00 00 05 08 00 00 B5 00",
                         "CC 00 00 00 08 01 00 01 00 F3 00 B5 00",
                         "CC 06 00 00 B5",
                     }));
}

TEST_F(ProtocolTest, OffsetsAbove255GoOutLowByteFirst) {
    pcsc::SharedConnection connection = select();
    // 483 is 0x01E3, so the offset field reads E3 01. With the bytes swapped the card would be
    // asked for offset 0xE301.
    EXPECT_EQ(read_jpn_file(connection, 2, 483, 16), file_bytes(2, 483, 16));
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "C8 32 00 00 05 08 00 00 10 00",
                         "CC 00 00 00 08 02 00 01 00 E3 01 10 00",
                         "CC 06 00 00 10",
                     }));
}

TEST_F(ProtocolTest, NothingToReadSendsNothing) {
    pcsc::SharedConnection connection = select();
    EXPECT_EQ(read_jpn_file(connection, 1, 3, 0), Bytes{});
    // A negative length counts as nothing to read; it neither raises nor turns into a huge
    // unsigned size.
    EXPECT_EQ(read_jpn_file(connection, 1, 3, -5), Bytes{});
    EXPECT_EQ(log(), std::vector<std::string>{});
}

TEST_F(ProtocolTest, WrongLengthOnReadInfoResendsWithTheCardsLength) {
    sim::Faults faults;
    // The fault is tied to file 1 at offset 3, so it hits the first pass and leaves the later
    // ones, at other offsets, alone.
    faults.read_info_wrong_length = sim::WrongLength{sim::Target{1, 3}, 0x10};
    pcsc::SharedConnection connection = select(faults);
    // After the 16 bytes, 405 are missing: 240 from offset 19 (13 00), then 165 (A5) from offset
    // 259 (03 01). The full chunk size is asked for again; the card's shorter length holds for the
    // resend alone.
    EXPECT_EQ(read_jpn_file(connection, 1, 3, 421), file_bytes(1, 3, 421));
    // The resend brought 16 bytes, so the next pass asks for the rest from offset 19.
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "C8 32 00 00 05 08 00 00 F0 00",
                         "CC 00 00 00 08 01 00 01 00 03 00 F0 00",
                         "CC 06 00 00 F0",
                         "CC 06 00 00 10",
                         "C8 32 00 00 05 08 00 00 F0 00",
                         "CC 00 00 00 08 01 00 01 00 13 00 F0 00",
                         "CC 06 00 00 F0",
                         "C8 32 00 00 05 08 00 00 A5 00",
                         "CC 00 00 00 08 01 00 01 00 03 01 A5 00",
                         "CC 06 00 00 A5",
                     }));
}

TEST_F(ProtocolTest, WrongLengthOnSetLengthReplacesItsLastByte) {
    sim::Faults faults;
    // Set Length has no Le to correct, so the 20 goes into its last data byte and 10 00 becomes 10
    // 20. Select Info and Read Info still ask for the original 16 bytes.
    faults.set_length_wrong_length = sim::WrongLength{sim::Target{1, 3}, 0x20};
    pcsc::SharedConnection connection = select(faults);
    EXPECT_EQ(read_jpn_file(connection, 1, 3, 16), file_bytes(1, 3, 16));
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "C8 32 00 00 05 08 00 00 10 00",
                         "C8 32 00 00 05 08 00 00 10 20",
                         "CC 00 00 00 08 01 00 01 00 03 00 10 00",
                         "CC 06 00 00 10",
                     }));
}

TEST_F(ProtocolTest, MoreDataAfterTheResendIsStillFetched) {
    sim::Faults faults;
    // Two faults meet on one Read Info: 6C 04 to the first try, then more data waiting after the
    // resend with Le 04. The resend must not end the follow-ups.
    faults.read_info_wrong_length = sim::WrongLength{sim::Target{5, 3}, 0x04};
    faults.read_info_more_data = {5};
    pcsc::SharedConnection connection = select(faults);
    const Bytes data = read_jpn_file(connection, 5, 3, 9);
    EXPECT_EQ(data, file_bytes(5, 3, 9));
    const std::vector<std::string> sent = log();
    // Stops the test before the indexing below could run past the end. The log goes on after these
    // five, as 4 of the 9 bytes have come by then.
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ(sent[2], "CC 06 00 00 09");
    EXPECT_EQ(sent[3], "CC 06 00 00 04");
    EXPECT_EQ(sent[4], "00 C0 00 00 04");
}

// Each follow-up is made at most once; whatever the card answers to it goes back unchanged.
TEST_F(ProtocolTest, FollowUpsAreMadeOnceAndOddAnswersComeBackUnchanged) {
    // The empty braces are the data field and F0 is the Le, so this goes out as the five bytes CC
    // 06 00 00 F0.
    const pcsc::Apdu read_info{0xCC, 0x06, 0x00, 0x00, {}, 0xF0};
    struct Case {
        std::string name;
        pcsc::Apdu command;
        std::vector<std::pair<std::string, std::string>> answers;  // command -> answer, in order
        // Both are hex text as hex() prints it. An empty data means the answer carried a status
        // and nothing else.
        std::string data, sw;
        std::vector<std::string> sent;
    };
    // A four-byte command has neither Le nor data, so there is nothing to correct. In the last
    // case AA BB arrived together with 61 02, and the result is CC DD alone: the data of GET
    // RESPONSE replaces what came before it.
    const std::vector<Case> cases = {
        {"6C to a four-byte command is not resent",
         {0x00, 0xCA, 0x00, 0x00, {}, {}},
         {{"00 CA 00 00", "6C 10"}},
         "",
         "6C 10",
         {"00 CA 00 00"}},
        {"6C to the resend",
         read_info,
         {{"CC 06 00 00 F0", "6C 10"}, {"CC 06 00 00 10", "6C 08"}},
         "",
         "6C 08",
         {"CC 06 00 00 F0", "CC 06 00 00 10"}},
        {"6C to a command without Le corrects its last data byte",
         {0xC8, 0x32, 0x00, 0x00, {0x08, 0x00, 0x00, 0xF0, 0x00}, {}},
         {{"C8 32 00 00 05 08 00 00 F0 00", "6C 20"}, {"C8 32 00 00 05 08 00 00 F0 20", "91 08"}},
         "",
         "91 08",
         {"C8 32 00 00 05 08 00 00 F0 00", "C8 32 00 00 05 08 00 00 F0 20"}},
        {"61 to GET RESPONSE",
         JPN_SELECT,
         {{SELECT, "61 10"}, {"00 C0 00 00 10", "61 05"}},
         "",
         "61 05",
         {SELECT, "00 C0 00 00 10"}},
        {"6C to GET RESPONSE",
         JPN_SELECT,
         {{SELECT, "61 10"}, {"00 C0 00 00 10", "6C 04"}},
         "",
         "6C 04",
         {SELECT, "00 C0 00 00 10"}},
        {"61 to the resend is still fetched",
         read_info,
         {{"CC 06 00 00 F0", "6C 10"},
          {"CC 06 00 00 10", "AA BB 61 02"},
          {"00 C0 00 00 02", "CC DD 90 00"}},
         "CC DD",
         "90 00",
         {"CC 06 00 00 F0", "CC 06 00 00 10", "00 C0 00 00 02"}},
    };
    for (const Case& c : cases) {
        sim::Faults faults;
        for (const auto& [command, answer] : c.answers) {
            // The key is the whole command, so a resend with another Le finds its own answer. The
            // answer includes its two status bytes.
            faults.scripted[pcsc::parse_command_string(command)].push_back(
                pcsc::parse_command_string(answer));
        }
        // select() would send a SELECT ahead of the case's command, and two cases script the
        // answer to exactly that command.
        pcsc::SharedConnection connection = connect(faults);
        // transmit returns an error status such as 6C 10 as an ordinary response; judging it is
        // left to the caller.
        const pcsc::Response exchange = transmit(connection, c.command);
        EXPECT_EQ(hex(exchange.data), c.data) << c.name;
        EXPECT_EQ(hex(Bytes{exchange.sw1, exchange.sw2}), c.sw) << c.name;
        EXPECT_EQ(log(), c.sent) << c.name;
        // The connection is moved into the variant that disconnect_reader takes, so it must not be
        // used after this line.
        pcsc::disconnect_reader(pcsc::Connection(std::move(connection)));
    }
}

// A data field longer than a short APDU's Lc can announce never reaches the card.
TEST_F(ProtocolTest, CommandsTooLongForAShortApduAreRefusedUnsent) {
    pcsc::SharedConnection connection = connect();
    // Lc is a single byte here, so 255 is the most it can announce and 256 is the first length
    // that does not fit.
    const pcsc::Apdu too_long{0x00, 0xD6, 0x00, 0x00, Bytes(256, 0x41), {}};
    EXPECT_EQ(error_of([&] { transmit(connection, too_long); }),
              "Transmission error: A short APDU carries at most 255 data bytes, not 256.");
    // The empty log shows that the refusal comes before anything is sent, not from the card.
    EXPECT_EQ(log(), std::vector<std::string>{});
}

TEST_F(ProtocolTest, MoreDataOnReadInfoIsFetched) {
    sim::Faults faults;
    faults.read_info_more_data = {6};
    pcsc::SharedConnection connection = select(faults);
    // Read Info asks for 0A and is told that data is waiting; the ten bytes then come from GET
    // RESPONSE in the same pass, so no second Set Length follows.
    EXPECT_EQ(read_jpn_file(connection, 6, 3, 10), file_bytes(6, 3, 10));
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "C8 32 00 00 05 08 00 00 0A 00",
                         "CC 00 00 00 08 06 00 01 00 03 00 0A 00",
                         "CC 06 00 00 0A",
                         "00 C0 00 00 0A",
                     }));
}

TEST_F(ProtocolTest, ShortAnswersAdvanceByWhatCame) {
    sim::Faults faults;
    // Each Read Info brings at most 100 bytes, whatever its Le asks for.
    faults.short_reads = 100;
    pcsc::SharedConnection connection = select(faults);
    EXPECT_EQ(read_jpn_file(connection, 1, 3, 421), file_bytes(1, 3, 421));
    std::vector<std::string> select_infos;
    for (const std::string& apdu : log()) {
        // Select Info is the command that carries both offset and length, so these lines alone
        // show how the read moves on.
        if (apdu.starts_with("CC 00")) {
            select_infos.push_back(apdu);
        }
    }
    // The offsets grow by the 100 bytes received: 3, 103, 203, 303, 403. The lengths are the
    // smaller of 240 and what is missing: 421 and 321 give F0, then 221 (DD), 121 (79) and 21
    // (15).
    EXPECT_EQ(select_infos, (std::vector<std::string>{
                                "CC 00 00 00 08 01 00 01 00 03 00 F0 00",
                                "CC 00 00 00 08 01 00 01 00 67 00 F0 00",
                                "CC 00 00 00 08 01 00 01 00 CB 00 DD 00",
                                "CC 00 00 00 08 01 00 01 00 2F 01 79 00",
                                "CC 00 00 00 08 01 00 01 00 93 01 15 00",
                            }));
}

TEST_F(ProtocolTest, LongAnswersAreKeptWhole) {
    sim::Faults faults;
    faults.long_reads = 5;
    pcsc::SharedConnection connection = select(faults);
    const Bytes data = read_jpn_file(connection, 1, 3, 421);
    // 245 + 181 bytes: the second pass asked for the 176 still missing and got 5 more.
    ASSERT_EQ(data.size(), 426u);
    // The first 421 bytes still match because the five extra bytes of pass one are the file's next
    // ones, and pass two starts behind them at 3 + 245 = 248 (F8).
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 421), file_bytes(1, 3, 421));
    // With three APDUs a pass, index 3 is the second Set Length and index 4 the second Select
    // Info.
    EXPECT_EQ(log().at(4), "CC 00 00 00 08 01 00 01 00 F8 00 B0 00");
}

// 256 data bytes is the most a short command's answer carries; anything longer is malformed.
TEST_F(ProtocolTest, AnswersLongerThanAShortApduAllowsAreRefused) {
    // The longest answer allowed, the first one too long, and one well beyond it.
    for (std::size_t size : {256u, 257u, 300u}) {
        sim::Faults faults;
        Bytes answer(size, 0x41);
        answer.insert(answer.end(), {0x90, 0x00});
        // The script matches a Read Info with Le F0, so the reads below must ask for exactly 240
        // bytes.
        faults.scripted[pcsc::parse_command_string("CC 06 00 00 F0")].push_back(answer);
        pcsc::SharedConnection connection = select(faults);
        if (size == 256) {
            // 256 bytes cover the 240 asked for, so one pass is enough and the surplus of 16 is
            // kept.
            EXPECT_EQ(read_jpn_file(connection, 1, 3, 240), Bytes(256, 0x41));
        } else {
            EXPECT_EQ(error_of([&] { read_jpn_file(connection, 1, 3, 240); }),
                      "Transmission error: The card's answer of " + std::to_string(size) +
                          " data bytes is longer than a short APDU allows (256).");
        }
        pcsc::disconnect_reader(pcsc::Connection(std::move(connection)));
    }
}

TEST_F(ProtocolTest, WarningWithDataIsAccepted) {
    sim::Faults faults;
    faults.read_info_warning = {4};
    pcsc::SharedConnection connection = select(faults);
    // A warning does not fail the read when data comes with it, whereas EmptyReadInfo below fails
    // with 90 00 because no data came.
    EXPECT_EQ(read_jpn_file(connection, 4, 3, 148), file_bytes(4, 3, 148));
}

// One failing read, from offset 3. The text in what becomes part of the test's name, so it must be
// unique and made of letters, digits or underscores.
struct RefusalCase {
    const char* what;
    sim::Faults faults;
    int file;
    long length;
    std::string message;
};

// Builds a Faults inside an expression. The parameter is a plain function pointer, so the lambdas
// given to it cannot capture anything.
sim::Faults with(void (*change)(sim::Faults&)) {
    sim::Faults faults;
    change(faults);
    return faults;
}

class Refusals : public ProtocolTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, NameTheStepOffsetAndStatus) {
    // The faults of these cases aim at the read commands, so the SELECT made here still succeeds.
    pcsc::SharedConnection connection = select(GetParam().faults);
    EXPECT_EQ(error_of([&] { read_jpn_file(connection, GetParam().file, 3, GetParam().length); }),
              GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    ReadJpnFile, Refusals,
    testing::Values(
        RefusalCase{"EmptyReadInfo", with([](sim::Faults& f) { f.read_info_empty = {1}; }), 1, 421,
                    "Read Info returned no data at offset 0x0003 (SW=90 00)"},
        RefusalCase{"SetLength", with([](sim::Faults& f) {
                        // 243 is 3 + 240, the start of the second pass, so the first pass succeeds
                        // and the message must name 0x00f3.
                        f.set_length_refused = sim::Refusal{{2, 243}, {0x6A, 0x82}};
                    }),
                    2, 4000, "Set Length failed at offset 0x00f3 (SW=6A 82)"},
        RefusalCase{"SelectInfoFarIn", with([](sim::Faults& f) {
                        // 3843 is 3 + 16 * 240, the last of the 17 passes over 4000 bytes; in hex
                        // it is 0x0f03.
                        f.select_info_refused = sim::Refusal{{2, 3843}, {0x6B, 0x00}};
                    }),
                    2, 4000, "Select Info failed at offset 0x0f03 (SW=6B 00)"},
        RefusalCase{"SelectInfoFirstPass", with([](sim::Faults& f) {
                        // Without an offset the refusal applies wherever the file is read, so it
                        // already hits the first pass, at offset 3.
                        f.select_info_refused = sim::Refusal{{4, std::nullopt}, {0x6A, 0x82}};
                    }),
                    4, 148, "Select Info failed at offset 0x0003 (SW=6A 82)"}),
    [](const auto& info) { return info.param.what; });

TEST_F(ProtocolTest, CardLeavingMidReadIsAnError) {
    sim::Faults faults;
    // The count includes the SELECT: one APDU for it and three for the first pass, so the card is
    // gone when the second pass begins.
    faults.pull_after = 4;
    pcsc::SharedConnection connection = select(faults);
    EXPECT_THROW(read_jpn_file(connection, 1, 3, 421), MyKadError);
}

}  // namespace
}  // namespace mykad
