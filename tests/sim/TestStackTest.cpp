// The virtual card through the real stack: pcscd, the vpcd driver, our VirtualCard. Talks to
// the card with raw PC/SC calls, as a reader program would, and checks the card's exact bytes.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <winscard.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <variant>

#include "sim/TestStack.h"
#include "tests/support/Subprocess.h"

// POSIX leaves it to the program to declare this; posix_spawn below gets it so that the child
// inherits the environment.
extern char** environ;

namespace {

using sim::Bytes;

// A shared T=0/T=1 connection to a reader, made with nothing but pcsc-lite.
class RawConnection {
  public:
    // Nothing is thrown: the first failure stays in result_, and the connect is tried only with a
    // valid context. Both protocols are offered and protocol_ receives the one chosen, so check
    // result() before sending.
    explicit RawConnection(const char* reader) {
        result_ = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_);
        if (result_ == SCARD_S_SUCCESS) {
            result_ = SCardConnect(context_, reader, SCARD_SHARE_SHARED,
                                   SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card_, &protocol_);
        }
    }
    // The card goes before the context it belongs to. Leaving it without a reset keeps the end of
    // a connection from disturbing the card.
    ~RawConnection() {
        if (card_ != 0) {
            SCardDisconnect(card_, SCARD_LEAVE_CARD);
        }
        if (context_ != 0) {
            SCardReleaseContext(context_);
        }
    }
    // A copy would release the same handles a second time.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    /// SCARD_S_SUCCESS when connected, else why not.
    LONG result() const { return result_; }

    /// The card's answer, or the PC/SC error code.
    std::variant<Bytes, LONG> transmit(const Bytes& apdu) {
        // Large enough for the overlong garbage answer of 302 bytes; a buffer for short APDUs, 258
        // bytes, would turn that into a PC/SC error.
        Bytes answer(1024);
        // Goes in as the room available and comes back as the bytes received, which the resize
        // below then applies.
        DWORD length = static_cast<DWORD>(answer.size());
        const SCARD_IO_REQUEST* pci = protocol_ == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0;
        const LONG rv = SCardTransmit(card_, pci, apdu.data(), static_cast<DWORD>(apdu.size()),
                                      nullptr, answer.data(), &length);
        if (rv != SCARD_S_SUCCESS) {
            return rv;
        }
        answer.resize(length);
        return answer;
    }

    /// The card's answer; fails the test on a PC/SC error.
    Bytes send(const Bytes& apdu) {
        auto answer = transmit(apdu);
        if (const LONG* error = std::get_if<LONG>(&answer)) {
            // Doesn't end the test: the caller gets an empty answer and has to cope with it, as
            // read_file() does.
            ADD_FAILURE() << "SCardTransmit: " << pcsc_stringify_error(*error);
            return {};
        }
        return std::get<Bytes>(answer);
    }

  private:
    SCARDCONTEXT context_ = 0;
    SCARDHANDLE card_ = 0;
    DWORD protocol_ = 0;
    LONG result_ = SCARD_S_SUCCESS;
};

const Bytes SELECT = {0x00, 0xA4, 0x04, 0x00, 0x0A, 0xA0, 0x00, 0x00,
                      0x00, 0x74, 0x4A, 0x50, 0x4E, 0x00, 0x10};
const Bytes OK = {0x90, 0x00};

std::uint8_t low(long value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}
std::uint8_t high(long value) {
    return static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// `length` bytes of `file` from offset 3, in passes of at most 240 bytes sent by hand.
Bytes read_file(RawConnection& card, int file, long length) {
    Bytes content;
    long offset = 3;
    // A read of 421 bytes takes two rounds, 240 at offset 3 and 181 at offset 243. Each round
    // either adds at least one byte or breaks, so the loop ends.
    while (static_cast<long>(content.size()) < length) {
        const long chunk = std::min(240L, length - static_cast<long>(content.size()));
        EXPECT_EQ(
            card.send({0xC8, 0x32, 0x00, 0x00, 0x05, 0x08, 0x00, 0x00, low(chunk), high(chunk)}),
            (Bytes{0x91, 0x08}));
        const Bytes selected =
            card.send({0xCC, 0x00, 0x00, 0x00, 0x08, static_cast<std::uint8_t>(file), 0x00, 0x01,
                       0x00, low(offset), high(offset), low(chunk), high(chunk)});
        EXPECT_EQ(selected.size(), 2U);
        // An empty answer follows a failed send(), so the first byte is read only if there is one.
        EXPECT_EQ(selected.empty() ? 0 : selected[0], 0x94);
        Bytes answer = card.send({0xCC, 0x06, 0x00, 0x00, low(chunk)});
        // Two bytes or fewer can't hold data besides a status word. Going on would repeat the same
        // offset, possibly forever, and the subtractions of 2 below need at least that many bytes.
        if (answer.size() <= 2) {
            ADD_FAILURE() << "no data at offset " << offset;
            break;
        }
        EXPECT_EQ(Bytes(answer.end() - 2, answer.end()), OK);
        content.insert(content.end(), answer.begin(), answer.end() - 2);
        // Moves by what came back, not by what was asked for, so a short answer is followed by a
        // pass for the rest.
        offset += static_cast<long>(answer.size()) - 2;
    }
    return content;
}

// Drops the first three bytes of the file, because read_file() starts at offset 3 and never sees
// them.
Bytes content_of(const sim::Profile& profile, int file) {
    const Bytes whole = sim::jpn_files(profile).at(file);
    return Bytes(whole.begin() + 3, whole.end());
}

using StackTest = sim::StackTest;

TEST_F(StackTest, ReadsWholeFilesThroughPcscdByteForByte) {
    RawConnection card(sim::READER_0);
    ASSERT_EQ(card.result(), SCARD_S_SUCCESS) << pcsc_stringify_error(card.result());
    ASSERT_EQ(card.send(SELECT), OK);
    const sim::Profile demo = sim::demo_profile();
    EXPECT_EQ(read_file(card, 1, 421), content_of(demo, 1));
    EXPECT_EQ(read_file(card, 2, 4000), content_of(demo, 2));
    EXPECT_EQ(read_file(card, 4, 148), content_of(demo, 4));
    // SELECT, then 2 + 17 + 1 passes of three commands, as sent.
    const std::vector<Bytes> log = stack().card(0).log();
    ASSERT_EQ(log.size(), 1U + 3 * 20);
    EXPECT_EQ(log.front(), SELECT);
    EXPECT_EQ(log.back(), (Bytes{0xCC, 0x06, 0x00, 0x00, 148}));
}

TEST_F(StackTest, AtALineSpeedTheCardAnswersTheSameBytes) {
    // A fast negotiated speed keeps the test short; the answers are held back, never changed.
    stack().card(0).set_line_speed(sim::LineSpeed{.f = 512, .d = 16, .clock_hz = 5'000'000});
    RawConnection card(sim::READER_0);
    ASSERT_EQ(card.result(), SCARD_S_SUCCESS) << pcsc_stringify_error(card.result());
    ASSERT_EQ(card.send(SELECT), OK);
    const sim::Profile demo = sim::demo_profile();
    EXPECT_EQ(read_file(card, 1, 421), content_of(demo, 1));
    EXPECT_EQ(read_file(card, 6, 10), content_of(demo, 6));
    EXPECT_EQ(card.send({0x00, 0xB0, 0x00, 0x00, 0x10}), (Bytes{0x6D, 0x00}));
}

TEST_F(StackTest, EachReaderServesItsOwnCardAndAPulledCardIsGone) {
    sim::Profile other;
    other.fields["name"] = "TAN MEI LING";
    sim::VirtualCard& second = stack().card(1);
    second.insert(other);
    {
        // The inner scope closes this connection before the card is pulled, so the last check sees
        // a fresh connect to an empty reader.
        RawConnection card(sim::READER_1);
        ASSERT_EQ(card.result(), SCARD_S_SUCCESS) << pcsc_stringify_error(card.result());
        ASSERT_EQ(card.send(SELECT), OK);
        EXPECT_EQ(read_file(card, 1, 421), content_of(other, 1));
    }
    EXPECT_TRUE(stack().card(0).log().empty()) << "reader 0's card saw the APDUs";
    second.pull();
    EXPECT_FALSE(second.inserted());
    RawConnection card(sim::READER_1);
    EXPECT_EQ(card.result(), SCARD_E_NO_SMARTCARD);
}

TEST_F(StackTest, ProfileAndFaultsSwapWhileTheCardStaysIn) {
    RawConnection card(sim::READER_0);
    ASSERT_EQ(card.result(), SCARD_S_SUCCESS);
    sim::Faults faults;
    faults.select_refused = sim::Sw{0x6A, 0x82};
    stack().card(0).set_faults(faults);
    EXPECT_EQ(card.send(SELECT), (Bytes{0x6A, 0x82}));
    sim::Profile other;
    other.fields["socso"] = "SWAPPED";
    // The connection stays open across the swap: the next SELECT goes over the same handle, which
    // a removal and return of the card would have broken.
    stack().card(0).insert(other);
    EXPECT_EQ(card.send(SELECT), OK) << "insert() clears the faults";
    EXPECT_EQ(read_file(card, 5, 9), content_of(other, 5));
}

TEST_F(StackTest, CardPulledByAFaultFailsTheNextTransmit) {
    sim::Faults faults;
    faults.pull_after = 1;
    stack().card(0).set_faults(faults);
    RawConnection card(sim::READER_0);
    ASSERT_EQ(card.result(), SCARD_S_SUCCESS);
    EXPECT_EQ(card.send(SELECT), OK);
    // transmit(), not send(), because a PC/SC error is an expected result here and send() would
    // fail the test on it.
    const auto second = card.transmit({0xC8, 0x32, 0x00, 0x00, 0x05, 0x08, 0x00, 0x00, 0xF0, 0x00});
    // The reset usually fails the command, but when the driver has already taken the reset
    // (its presence poll can), it reads an end of stream and hands back an empty answer: either
    // way no status word comes back, which is what a reader of the card goes by.
    const Bytes* answer = std::get_if<Bytes>(&second);
    // The message is evaluated only if the check fails, and then answer isn't null, so the
    // dereference holds.
    EXPECT_TRUE(answer == nullptr || answer->empty())
        << "the card answered after leaving: " << answer->size() << " bytes";
    EXPECT_FALSE(stack().card(0).inserted());
    EXPECT_TRUE(stack().card(0).wait_until_absent());
}

TEST_F(StackTest, CardIsBackAfterPcscdRestarts) {
    stack().stop_pcscd();
    SCARDCONTEXT context = 0;
    // Shows that pcscd is really down; otherwise the rest could pass without any restart.
    EXPECT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context),
              SCARD_E_NO_SERVICE);
    stack().start_pcscd();
    // Nothing inserts the card again here: the same object has to be back by itself once pcscd
    // runs.
    EXPECT_TRUE(stack().card(0).inserted());
    RawConnection card(sim::READER_0);
    ASSERT_EQ(card.result(), SCARD_S_SUCCESS) << pcsc_stringify_error(card.result());
    EXPECT_EQ(card.send(SELECT), OK);
}

TEST_F(StackTest, PcscdWithoutReaders) {
    stack().start_pcscd(sim::Readers::None);
    SCARDCONTEXT context = 0;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context),
              SCARD_S_SUCCESS);
    DWORD length = 0;
    // The null buffer asks for the length only. The context above succeeds, so a running service
    // without readers can be told from a stopped one, which gives SCARD_E_NO_SERVICE.
    EXPECT_EQ(SCardListReaders(context, nullptr, nullptr, &length), SCARD_E_NO_READERS_AVAILABLE);
    SCardReleaseContext(context);
}

TEST_F(StackTest, GarbageReachesTheClientUnchanged) {
    RawConnection card(sim::READER_0);
    ASSERT_EQ(card.result(), SCARD_S_SUCCESS);
    // One connection serves all the rounds, since each one only sets new faults while the card
    // stays in.
    for (const auto& [garbage, expected] : std::initializer_list<std::pair<sim::Garbage, Bytes>>{
             {sim::Garbage::OneByte, {0x90}}, {sim::Garbage::StatusOnly, OK}}) {
        sim::Faults faults;
        faults.garbage = garbage;
        stack().card(0).set_faults(faults);
        EXPECT_EQ(card.send(SELECT), expected);
    }
    sim::Faults faults;
    faults.garbage = sim::Garbage::Overlong;
    stack().card(0).set_faults(faults);
    EXPECT_EQ(card.send(SELECT).size(), 302U) << "more than a short APDU answer can hold";
}

std::string program(const char* name) {
    return std::string(TAVRIN_BUILD_DIR) + "/" + name;
}

TEST_F(StackTest, MykadSimServesAProfileFileInAReader) {
    const std::string profile = std::string(TAVRIN_SOURCE_DIR) + "/sim/demo/profile.json";
    const std::string path = program("mykad-sim");
    const std::vector<std::vector<const char*>> speeds = {
        {}, {"--real-speed"}, {"--fidi", "512/8"}};
    for (const auto& speed : speeds) {
        SCOPED_TRACE(speed.empty() ? "at once" : speed.front());
        // The pointers borrow from path and profile, which outlive the spawn. The list needs a
        // null at its end, added below after the speed options.
        std::vector<const char*> argv = {path.c_str(), "--profile", profile.c_str(), "--slot", "1"};
        argv.insert(argv.end(), speed.begin(), speed.end());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr,
                                const_cast<char**>(argv.data()), environ),
                  0);
        // The child needs time to start and put its card in, so connecting at once could find an
        // empty reader. The stack's own object for slot 1 is used here only to watch the reader.
        EXPECT_TRUE(stack().card(1).wait_until_present());
        {
            RawConnection card(sim::READER_1);
            ASSERT_EQ(card.result(), SCARD_S_SUCCESS) << pcsc_stringify_error(card.result());
            ASSERT_EQ(card.send(SELECT), OK);
            EXPECT_EQ(read_file(card, 6, 10), content_of(sim::demo_profile(), 6));
        }
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The program has to catch SIGTERM and exit with 0; a death by the signal would make
        // WIFEXITED false.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // Without this wait the next round could take the old card for the new one.
        EXPECT_TRUE(stack().card(1).wait_until_absent());
    }
}

TEST(MykadSim, RefusesASpeedOutsideTheIsoTables) {
    const std::string profile = std::string(TAVRIN_SOURCE_DIR) + "/sim/demo/profile.json";
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {{"--fidi", "372/3"}, "not 372/3"},
        {{"--real-speed", "--clock", "40"}, "not 40"},
        {{"--fidi"}, "--fidi needs a value"},
        {{"--fast"}, "unknown option --fast"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {program("mykad-sim"), "--profile", profile};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = testing_support::run_program(argv);
        EXPECT_EQ(result.exit_status, 2) << c.err;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
}

TEST(PcscStack, PassesTheExitStatusOnAndRefusesBadUsage) {
    SIM_REQUIRE_STACK();
    const std::string runner = program("pcsc-stack");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    // The command's own status is passed on, with 128 plus the number for a death by signal:
    // SIGTERM is 15, so 143. The runner's own failures are 127 for a command it can't run, 1 for a
    // profile it can't load and 2 for bad usage. The x.json rows expect a usage message, so the
    // options have to be checked before the profile matters.
    const Case cases[] = {
        {{"--", "sh", "-c", "exit 7"}, 7, ""},
        {{"--readers", "none", "--", "true"}, 0, ""},
        {{"--", "sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, ""},
        {{"--card", TAVRIN_SOURCE_DIR "/sim/demo/profile.json", "--", "true"}, 0, ""},
        {{"--", "/nonexistent/program"}, 127, "cannot run /nonexistent/program"},
        {{"--card", "/nonexistent.json", "--", "true"}, 1, "/nonexistent.json"},
        {{"--readers", "three", "--", "true"}, 2, "--readers takes none or two"},
        {{"--readers", "none", "--card", "x.json", "--", "true"}, 2, "--card needs a reader"},
        {{"--card", TAVRIN_SOURCE_DIR "/sim/demo/profile.json", "--fidi", "512/8", "--", "true"},
         0,
         ""},
        {{"--real-speed", "--", "true"}, 2, "--real-speed needs a card"},
        {{"--card", "x.json", "--fidi", "372/7", "--", "true"}, 2, "not 372/7"},
        {{"--card", "x.json", "--real-speed", "--clock", "0", "--", "true"}, 2, "not 0"},
        {{}, 2, "no command given"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {runner};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = testing_support::run_program(argv);
        EXPECT_EQ(result.exit_status, c.status) << c.args.size() << " args: " << result.err;
        // An empty err is found at position 0, so for those rows only the exit status is tested.
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
}

TEST(PcscStack, SigtermEndsTheCommandAndTheStack) {
    SIM_REQUIRE_STACK();
    const std::string runner = program("pcsc-stack");
    const char* argv[] = {runner.c_str(), "--", "sleep", "30", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(
        ::posix_spawn(&pid, runner.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ),
        0);
    // Gives the runner time to start the sleep, so that the signal meets a running command.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WEXITSTATUS means something only after a normal exit: the runner has to outlive the signal,
    // end sleep and report 128 + 15 = 143. Had sleep run its 30 seconds, the status passed on
    // would be 0.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << "sleep was not ended by the SIGTERM";
}

}  // namespace
