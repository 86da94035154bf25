// The PC/SC access layer, against a real pcscd with virtual readers and our virtual card.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "pcsc/API.h"
#include "pcsc/Connections.h"
#include "pcsc/Diagnostics.h"
#include "pcsc/Library.h"
#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tests/support/CardRelease.h"
#include "tests/support/Subprocess.h"

namespace {

using pcsc::ApduResult;
using pcsc::Bytes;
using pcsc::EscapeResult;
using pcsc::Platform;

// Exercises the reader layer at three depths: plain functions on strings and arguments, a separate
// probe program for the start-up check, and live calls against a pcscd with virtual readers. The
// live tests share a fixture that keeps a pointer to the test stack, through which they stop the
// service, change the readers, set card faults or read the card's log. A typical live test
// connects, sends a command, checks the result and gives the connection back through
// disconnect_reader. Where the layer's own word is not enough, raw SCard calls or the card's log
// serve as a second witness.
const std::string PROBE = TAVRIN_BUILD_DIR "/pcsc-startup-probe";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The newline is left out and a blank line is kept as an empty string, so "a\n\nb\n" gives
        // "a", "" and "b". The setup message tests count on those empty entries.
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Plain strings let a test compare a whole listing, order included, in one expectation.
std::vector<std::string> names_of(const std::vector<pcsc::Reader>& readers) {
    std::vector<std::string> names;
    for (const auto& reader : readers) {
        names.push_back(reader.str());
    }
    return names;
}

// ---- Command strings ---------------------------------------------------------------------

struct ParseCase {
    std::string text;
    Bytes bytes;
};

TEST(ParseCommandString, AcceptsPairsWithBlanksAnywhere) {
    // A blank may even split a pair: "0 0a4  0400 " reads as 00 A4 04 00. Text with no digits at
    // all is an empty command, not an error.
    const std::vector<ParseCase> cases = {
        {"00 a4 04 00", {0x00, 0xA4, 0x04, 0x00}},
        {"00A40400", {0x00, 0xA4, 0x04, 0x00}},
        {"0 0a4  0400 ", {0x00, 0xA4, 0x04, 0x00}},
        {"fF Ee", {0xFF, 0xEE}},
        {"", {}},
        {"    ", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pcsc::parse_command_string(c.text), c.bytes) << '"' << c.text << '"';
    }
}

TEST(ParseCommandString, RejectsCharactersBeforeLength) {
    const std::string invalid = "Invalid characters in hex string. Use hexadecimal values only.";
    const std::string odd = "Hex string length must be even (each byte is 2 hex digits).";
    // "0G1" has both a bad character and an odd length, and the character message must win. "A B
    // C" is odd because its three digits count and its blanks do not. Tab and newline are not
    // accepted as blanks.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"00\tA4", invalid}, {"00\nA4", invalid}, {"0x00", invalid}, {"AG", invalid},
        {"0G1", invalid},    {"ABC", odd},        {"A B C", odd},    {"0", odd},
    };
    for (const auto& [text, message] : cases) {
        try {
            pcsc::parse_command_string(text);
            // Reached only when nothing was thrown; without it, a parser that accepted the bad
            // text would pass.
            ADD_FAILURE() << "no error for \"" << text << '"';
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), message) << '"' << text << '"';
        }
    }
}

// ---- Names and arguments -----------------------------------------------------------------

TEST(ProtocolMask, NamesAreMatchedExactly) {
    const DWORD t0t1 = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
    const DWORD undefined = SCARD_PROTOCOL_UNDEFINED;
    // A name that is not matched gets the same mask as "auto" on that platform: "T0T1" gives
    // undefined on Linux but T0 or T1 on macOS. "undefined" keeps its own meaning on macOS, where
    // the fallback differs.
    const std::vector<std::tuple<std::string, Platform, DWORD>> cases = {
        {"t0t1", Platform::Linux, t0t1},           {"t0t1", Platform::Windows, t0t1},
        {"undefined", Platform::MacOS, undefined}, {"auto", Platform::Linux, undefined},
        {"auto", Platform::Windows, undefined},    {"auto", Platform::MacOS, t0t1},
        {"T0T1", Platform::Linux, undefined},      {"T0T1", Platform::MacOS, t0t1},
        {"Undefined", Platform::MacOS, t0t1},      {"", Platform::Linux, undefined},
    };
    for (const auto& [name, platform, mask] : cases) {
        EXPECT_EQ(pcsc::protocol_mask(name, platform), mask) << name;
    }
}

TEST(ConnectToReader, MissingReaderWinsOverBadMode) {
    // Both arguments are wrong here, so the message shows which check comes first.
    auto result = pcsc::connect_to_reader({}, "bogus");
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, "Reader is None.");
    EXPECT_FALSE(result.context);
}

TEST(ConnectToReader, ModeNamesAreMatchedExactly) {
    for (std::string mode : {"Share", "DIRECT", "", "shared"}) {
        // No reader called "Any" is needed: the expected message is about the mode, so the mode
        // has to be judged before the reader is looked up.
        auto result = pcsc::connect_to_reader(pcsc::Reader{"Any"}, mode);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.error, "Invalid mode: " + mode + ". Use 'share' or 'direct'.");
        EXPECT_FALSE(result.context);
    }
}

TEST(SendCommand, WithoutConnectionEachModeKeepsItsShape) {
    const std::string message = "No connection. Please connect to a reader first.";
    // With no mode given, the answer has the APDU shape, so that is the default mode.
    auto apdu = pcsc::send_command(nullptr, std::string("00 A4 04 00"));
    ASSERT_TRUE(std::holds_alternative<ApduResult>(apdu));
    const auto& a = std::get<ApduResult>(apdu);
    EXPECT_FALSE(a.success);
    EXPECT_TRUE(a.response.empty());
    // Zero status bytes go with a command that got no answer from a card; success and error tell
    // the caller what happened.
    EXPECT_EQ(a.sw1, 0);
    EXPECT_EQ(a.sw2, 0);
    EXPECT_EQ(a.error, message);

    // The mode picks the alternative of the result even when nothing is sent, so callers can use
    // std::get without first checking for failure.
    auto escape = pcsc::send_command(nullptr, Bytes{0x01}, "escape");
    ASSERT_TRUE(std::holds_alternative<EscapeResult>(escape));
    EXPECT_FALSE(std::get<EscapeResult>(escape).success);
    EXPECT_EQ(std::get<EscapeResult>(escape).error, message);
}

// The mode has to be checked before the connection. In the other order these calls would return
// the "No connection" result and the wrong mode would go unnoticed.
TEST(SendCommand, UnknownModeThrowsEvenWithoutConnection) {
    for (std::string mode : {"APDU", "Escape", "control"}) {
        try {
            pcsc::send_command(nullptr, std::string("00"), mode);
            ADD_FAILURE() << "no error for mode " << mode;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), "Invalid mode: " + mode + ". Must be 'apdu' or 'escape'");
        }
    }
}

// ---- Start-up check ----------------------------------------------------------------------

TEST(SetupMessage, EachSystemHasItsBlock) {
    auto linux_lines = lines_of(pcsc::setup_message(Platform::Linux));
    // Fatal on purpose: the checks below index up to 8 and would run past the end of a shorter
    // list.
    ASSERT_EQ(linux_lines.size(), 9u);
    // Only the end of the first line is fixed, so the library name in front of it may change.
    EXPECT_TRUE(linux_lines[0].ends_with(" library not found!"));
    EXPECT_EQ(linux_lines[1], "");
    EXPECT_EQ(linux_lines[2], "For Ubuntu/Linux, first install system dependencies:");
    EXPECT_EQ(linux_lines[3], "  sudo apt-get install pcscd libpcsclite1 libpcsclite-dev");
    EXPECT_EQ(linux_lines[4], "  sudo systemctl start pcscd");
    EXPECT_EQ(linux_lines[5], "  sudo systemctl enable pcscd");
    EXPECT_EQ(linux_lines[6], "");
    // This line is held only to its indent; its wording is left open.
    EXPECT_TRUE(linux_lines[8].starts_with("  ")) << linux_lines[8];

    // These two systems share one six-line shape and differ in the heading and the closing note.
    for (auto [platform, heading, note] :
         {std::tuple{Platform::MacOS, "For macOS, install using:",
                     "Note: PCSC framework should be pre-installed on macOS."},
          std::tuple{Platform::Windows, "For Windows, install using:",
                     "Note: Windows Smart Card API should be available by default."}}) {
        std::string text = pcsc::setup_message(platform);
        auto lines = lines_of(text);
        ASSERT_EQ(lines.size(), 6u) << text;
        EXPECT_TRUE(lines[0].ends_with(" library not found!"));
        EXPECT_EQ(lines[1], "");
        EXPECT_EQ(lines[2], heading);
        // More than two characters means that something follows the indent.
        EXPECT_TRUE(lines[3].starts_with("  ") && lines[3].size() > 2);
        EXPECT_EQ(lines[4], "");
        EXPECT_EQ(lines[5], note);
    }
    for (auto platform : {Platform::Linux, Platform::MacOS, Platform::Windows}) {
        std::string text = pcsc::setup_message(platform);
        EXPECT_TRUE(text.ends_with(".\n") || text.ends_with("1\n"));
        EXPECT_FALSE(text.ends_with("\n\n"));
    }
}

TEST(StartupCheck, UnusableLibraryGivesSetupMessageAndStatus1) {
    // A missing file, and a real library without the PC/SC entry points.
    for (std::string name : {"libpcsclite-missing.so.1", "libc.so.6"}) {
        // A child process lets the test see the exit status and both output streams of the check.
        auto result = testing_support::run_program({PROBE, name});
        EXPECT_EQ(result.exit_status, 1) << name;
        // The match is exact, so the "Press Enter to exit..." prompt that the terminal test waits
        // for must not appear here.
        EXPECT_EQ(result.out, pcsc::setup_message(Platform::Linux)) << name;
        EXPECT_EQ(result.err, "") << name;
    }
}

TEST(StartupCheck, UsableLibraryCarriesOn) {
    auto result = testing_support::run_program({PROBE});
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "PC/SC library loaded\n");
}

TEST(LibraryPath, IsTheFileTheLoaderOpened) {
    // Asked another way than the layer asks: the link map of the same library, opened again.
    void* handle = dlopen(pcsc::default_library_name(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    link_map* map = nullptr;
    ASSERT_EQ(dlinfo(handle, RTLD_DI_LINKMAP, &map), 0);
    // The path is resolved before dlclose, because the link map belongs to the loader and may be
    // gone once the handle is closed. canonical also follows symbolic links, so the result is the
    // real file behind the library name.
    const std::filesystem::path expected = std::filesystem::canonical(map->l_name);
    dlclose(handle);

    const std::string path = pcsc::library_path();
    EXPECT_EQ(path, expected.string());
    // Only the start of the name is compared, since the resolved file may carry further version
    // digits.
    EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("libpcsclite.so.1"))
        << path;
}

TEST(StartupCheck, OnATerminalWaitsForEnter) {
    int master = -1;
    // The child gets the new terminal as its standard input, output and error, so the probe sees a
    // person's terminal rather than a pipe.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(PROBE.c_str(), PROBE.c_str(), "libpcsclite-missing.so.1", nullptr);
        // execl returns only if it fails. _exit then ends the child at once, so it never runs on
        // into the rest of the tests, and status 127 cannot be mistaken for the expected 1.
        _exit(127);
    }
    std::string seen;
    char buffer[512];
    // A read may bring any part of the output, so the pieces are gathered until the prompt is the
    // last thing seen.
    while (!seen.ends_with("Press Enter to exit...")) {
        ssize_t n = read(master, buffer, sizeof buffer);
        // The read ends or fails once the child has closed the terminal. Leaving the loop lets the
        // expectation below report what was seen.
        if (n <= 0) {
            break;
        }
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(seen.ends_with("Press Enter to exit...")) << seen;
    // Still waiting: it has not exited before Enter.
    int status = 0;
    // With WNOHANG, 0 means that the child exists and has not ended; its pid here would mean that
    // it did not wait.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
    ASSERT_EQ(write(master, "\n", 1), 1);
    // This wait blocks until the probe ends, and it also reaps the child.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The master side stays open until the child is reaped. Closing it earlier would hang up the
    // terminal, and the child could die by a signal instead of exiting with 1.
    close(master);
}

// ---- Against the private stack -----------------------------------------------------------

/// Reader 0 holds the demo card, reader 1 is empty, pcscd runs with both readers.
class ApiOnTestStack : public sim::StackTest {
  protected:
    void SetUpWithStack() override { stack_ = &stack(); }

    // Opens reader 0 in shared mode and passes ownership of the connection to the caller, who ends
    // it with disconnect_reader. The checks are EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    pcsc::Connection connect_shared(const char* protocol = "t0t1") {
        auto result = pcsc::connect_to_reader(pcsc::Reader{sim::READER_0}, "share", protocol);
        EXPECT_TRUE(result) << result.error.value_or("");
        EXPECT_FALSE(result.error);
        // In shared mode no separate context comes back; only direct mode hands one over.
        EXPECT_FALSE(result.context);
        return std::move(*result.connection);
    }

    // Borrowed from the base fixture and set in SetUpWithStack, so the test bodies can use it
    // without a null check.
    sim::TestStack* stack_ = nullptr;
};

TEST_F(ApiOnTestStack, ListsTwoReadersInServiceOrderSilently) {
    testing::internal::CaptureStdout();
    auto readers = pcsc::list_readers();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(names_of(readers), (std::vector<std::string>{sim::READER_0, sim::READER_1}));
}

TEST_F(ApiOnTestStack, ListsNoReadersSilently) {
    // The service runs but has no readers. That is an ordinary empty list, with nothing printed,
    // unlike the stopped service in the next test.
    stack_->start_pcscd(sim::Readers::None);
    testing::internal::CaptureStdout();
    auto readers = pcsc::list_readers();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(readers.empty());
}

TEST_F(ApiOnTestStack, WithoutServiceListingSaysWhy) {
    stack_->stop_pcscd();
    testing::internal::CaptureStdout();
    auto readers = pcsc::list_readers();
    // The caller gets the same empty list as with no readers, so the printed line is the only sign
    // of the failure.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error listing readers: " + pcsc::error_text(SCARD_E_NO_SERVICE) + "\n");
    EXPECT_TRUE(readers.empty());
}

TEST_F(ApiOnTestStack, CheckedListingGivesTheCauseAndPrintsNothing) {
    testing::internal::CaptureStdout();
    const pcsc::ReaderList listed = pcsc::list_readers_checked();
    // The first listing is taken before the stop and the second after it, so one capture covers
    // both the good and the failed call.
    stack_->stop_pcscd();
    const pcsc::ReaderList unlisted = pcsc::list_readers_checked();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(names_of(listed.readers), (std::vector<std::string>{sim::READER_0, sim::READER_1}));
    EXPECT_FALSE(listed.error);
    EXPECT_TRUE(unlisted.readers.empty());
    // Fatal because the next two lines dereference the error.
    ASSERT_TRUE(unlisted.error);
    EXPECT_EQ(*unlisted.error, pcsc::error_from_code(SCARD_E_NO_SERVICE));
    EXPECT_EQ(unlisted.error->kind(), pcsc::ErrorKind::NoService);
}

TEST_F(ApiOnTestStack, DiagnosticsGoWhereTheFrontEndSaysFromAnyThread) {
    std::ostringstream diagnostics;
    // The stream is set once, here, and must hold for the second thread as well.
    pcsc::set_diagnostic_stream(diagnostics);
    stack_->stop_pcscd();
    testing::internal::CaptureStdout();
    std::thread other([] { pcsc::list_readers(); });
    pcsc::list_readers();
    // Joined before the text is read, so that no thread can still be writing to the stream.
    other.join();
    const std::string printed = testing::internal::GetCapturedStdout();
    // Put back before the local stream goes out of scope; other tests in this process expect the
    // message on standard output.
    pcsc::set_diagnostic_stream(std::cout);
    const std::string line =
        "Error listing readers: " + pcsc::error_text(SCARD_E_NO_SERVICE) + "\n";
    EXPECT_EQ(printed, "");
    // Both threads write the same text, so the result does not depend on which came first. Pieces
    // of one line inside the other would break the match.
    EXPECT_EQ(diagnostics.str(), line + line) << "two whole lines, never mixed";
}

TEST_F(ApiOnTestStack, ListingIsSafeFromTwoThreads) {
    // Each thread makes 25 listings into a vector of its own, so the layer under test is all that
    // they share.
    auto list_many = [](std::vector<std::vector<std::string>>& seen) {
        for (int i = 0; i < 25; ++i) {
            seen.push_back(names_of(pcsc::list_readers()));
        }
    };
    std::vector<std::vector<std::string>> first, second;
    std::thread other(list_many, std::ref(second));
    list_many(first);
    // The second vector may be read only after this join.
    other.join();
    const std::vector<std::string> expected = {sim::READER_0, sim::READER_1};
    for (const auto* seen : {&first, &second}) {
        for (const auto& names : *seen) {
            EXPECT_EQ(names, expected);
        }
    }
}

TEST_F(ApiOnTestStack, SharedConnectExchangesApdusAndReleasesOnDisconnect) {
    for (const char* protocol : {"t0t1", "auto", "undefined"}) {
        auto connection = connect_shared(protocol);
        ASSERT_TRUE(std::holds_alternative<pcsc::SharedConnection>(connection));
        // The length byte 0A counts the ten bytes from A0 to 10, and no Le follows.
        auto result = pcsc::send_command(
            &connection, std::string("00 A4 04 00 0A A0 00 00 00 74 4A 50 4E 00 10"));
        const auto& apdu = std::get<ApduResult>(result);
        EXPECT_TRUE(apdu.success) << apdu.error.value_or("");
        EXPECT_EQ(apdu.sw1, 0x90);
        EXPECT_EQ(apdu.sw2, 0x00);
        EXPECT_FALSE(apdu.error);
        // Seeing the card held now gives meaning to the check after the disconnect, which would
        // otherwise pass even if no connection had been open.
        EXPECT_FALSE(testing_support::card_released(sim::READER_0)) << "the connection is not open";
        testing::internal::CaptureStdout();
        // The connection is moved in, so this call ends its life and the card must be free on
        // return.
        pcsc::disconnect_reader(std::move(connection));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(testing_support::card_released(sim::READER_0)) << protocol;
    }
    // Hand-sent bytes reach the card exactly as written.
    EXPECT_EQ(stack_->card(0).log().back(), (Bytes{0x00, 0xA4, 0x04, 0x00, 0x0A, 0xA0, 0x00, 0x00,
                                                   0x00, 0x74, 0x4A, 0x50, 0x4E, 0x00, 0x10}));
}

// The question a read asks before it connects: a card that a connection of another context
// holds, shared or exclusive, is held; one nobody holds is free; a reader the service does not
// know is an error, never "free".
TEST_F(ApiOnTestStack, CardUseSeesAConnectionOfAnotherContext) {
    auto asking = pcsc::Context::establish();
    ASSERT_TRUE(asking);
    const pcsc::Reader reader{sim::READER_0};
    EXPECT_EQ(asking->card_use(reader), pcsc::CardUse::Free);
    for (const DWORD share : {DWORD{SCARD_SHARE_SHARED}, DWORD{SCARD_SHARE_EXCLUSIVE}}) {
        SCOPED_TRACE(share);
        // Raw calls build a second context, so the holder is independent of the one that asks.
        SCARDCONTEXT other = 0;
        ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &other),
                  SCARD_S_SUCCESS);
        SCARDHANDLE card = 0;
        DWORD protocol = 0;
        ASSERT_EQ(SCardConnect(other, sim::READER_0, share, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                               &card, &protocol),
                  SCARD_S_SUCCESS);
        EXPECT_EQ(asking->card_use(reader), pcsc::CardUse::Held);
        // The card is let go before the next question. The exclusive round also needs this, as it
        // could not connect while the shared handle was open.
        SCardDisconnect(card, SCARD_LEAVE_CARD);
        SCardReleaseContext(other);
        EXPECT_EQ(asking->card_use(reader), pcsc::CardUse::Free);
    }
    const auto unknown = asking->card_use(pcsc::Reader{"No Such Reader 00 00"});
    // An unknown reader must give no value at all, so a caller cannot take it for a free card.
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind(), pcsc::ErrorKind::UnknownReader);
}

TEST_F(ApiOnTestStack, ErrorStatusIsStillASuccessfulTransmission) {
    sim::Faults faults;
    // The card will answer SELECT with status 6A 82, which ISO 7816 defines as file not found.
    faults.select_refused = sim::Sw{0x6A, 0x82};
    stack_->card(0).set_faults(faults);
    auto connection = connect_shared();
    auto result = pcsc::send_command(&connection,
                                     std::string("00 A4 04 00 0A A0 00 00 00 74 4A 50 4E 00 10"));
    const auto& apdu = std::get<ApduResult>(result);
    // Success means that the exchange took place. Whether the card agreed is told by sw1 and sw2,
    // so callers must look at both.
    EXPECT_TRUE(apdu.success);
    // The two status bytes are not part of the response, which is therefore empty here.
    EXPECT_TRUE(apdu.response.empty());
    EXPECT_EQ(apdu.sw1, 0x6A);
    EXPECT_EQ(apdu.sw2, 0x82);
    EXPECT_FALSE(apdu.error);
    pcsc::disconnect_reader(std::move(connection));
}

TEST_F(ApiOnTestStack, SharedConnectFailures) {
    auto no_card = pcsc::connect_to_reader(pcsc::Reader{sim::READER_1}, "share", "t0t1");
    EXPECT_FALSE(no_card);
    // An empty reader has a message of its own, without the "Connection error: " prefix that the
    // other two failures carry.
    EXPECT_EQ(no_card.error, "No card in reader. Please insert a smart card.");
    EXPECT_FALSE(no_card.context);

    // A bare string fails in shared mode even though it names an existing reader with a card;
    // direct mode accepts one.
    auto bare_name = pcsc::connect_to_reader(std::string(sim::READER_0), "share");
    EXPECT_FALSE(bare_name);
    EXPECT_TRUE(bare_name.error->starts_with("Connection error: ")) << *bare_name.error;

    auto unknown = pcsc::connect_to_reader(pcsc::Reader{"No Such Reader 00 00"}, "share");
    EXPECT_FALSE(unknown);
    EXPECT_EQ(unknown.error, "Connection error: " + pcsc::error_text(SCARD_E_UNKNOWN_READER));

    EXPECT_TRUE(testing_support::card_released(sim::READER_0))
        << "a failed connect left a handle open";
}

TEST_F(ApiOnTestStack, BadCommandStringIsAResultNotAThrow) {
    auto connection = connect_shared();
    // Five digits cannot form whole bytes. parse_command_string throws on such text, but
    // send_command turns the error into a result with a prefix.
    auto result = pcsc::send_command(&connection, std::string("00 A4 0"));
    const auto& apdu = std::get<ApduResult>(result);
    EXPECT_FALSE(apdu.success);
    EXPECT_EQ(apdu.error,
              "Invalid command format: Hex string length must be even (each byte is "
              "2 hex digits).");
    // The log is empty after a successful connect too, so connecting adds no entry and the text is
    // rejected before anything is sent.
    EXPECT_TRUE(stack_->card(0).log().empty()) << "nothing may reach the card";
    pcsc::disconnect_reader(std::move(connection));
}

TEST_F(ApiOnTestStack, CardPulledMidSessionGivesFailureResult) {
    auto connection = connect_shared();
    // The card goes after the connect, so the failure has to come from the send.
    stack_->card(0).pull();
    auto result = pcsc::send_command(&connection,
                                     std::string("00 A4 04 00 0A A0 00 00 00 74 4A 50 4E 00 10"));
    const auto& apdu = std::get<ApduResult>(result);
    EXPECT_FALSE(apdu.success);
    EXPECT_TRUE(apdu.response.empty());
    EXPECT_EQ(apdu.sw1, 0);
    EXPECT_EQ(apdu.sw2, 0);
    ASSERT_TRUE(apdu.error);
    // The prefix alone is fixed, which leaves the system's wording of the cause open.
    EXPECT_TRUE(apdu.error->starts_with("Transmission error: ")) << *apdu.error;
    // Disconnecting is still the caller's job after a failed send, even with the card gone.
    pcsc::disconnect_reader(std::move(connection));
}

TEST_F(ApiOnTestStack, DirectModeSendsControlCommandsAndHandsOverItsContext) {
    // The pairs cover both forms of the reader argument. Reader 1 is empty, so direct mode must
    // also connect without a card.
    for (const pcsc::ReaderArg& reader : {pcsc::ReaderArg{std::string(sim::READER_0)},
                                          pcsc::ReaderArg{pcsc::Reader{sim::READER_1}}}) {
        auto result = pcsc::connect_to_reader(reader, "direct");
        ASSERT_TRUE(result) << result.error.value_or("");
        EXPECT_FALSE(result.error);
        ASSERT_TRUE(result.context);
        ASSERT_TRUE(std::holds_alternative<pcsc::DirectHandle>(*result.connection));
        // A copy of the raw handle is kept because the context is moved away below, and its
        // validity is asked about once more after that.
        SCARDCONTEXT raw_context = result.context->get();
        EXPECT_EQ(SCardIsValidContext(raw_context), SCARD_S_SUCCESS);

        // What the reader itself answers to the escape code, asked without our layer.
        const BYTE command[] = {0x01};
        BYTE expected_answer[258];
        DWORD expected_length = 0;
        // The same command goes out first through the raw call, and its outcome sets the
        // expectation. The test therefore holds whether or not the reader supports the escape
        // code.
        LONG expected_code =
            SCardControl(std::get<pcsc::DirectHandle>(*result.connection).get(),
                         SCARD_CTL_CODE(pcsc::DEFAULT_IOCTL_CODE), command, sizeof command,
                         expected_answer, sizeof expected_answer, &expected_length);
        auto sent = pcsc::send_command(&*result.connection, Bytes{0x01}, "escape");
        ASSERT_TRUE(std::holds_alternative<EscapeResult>(sent));
        const auto& escape = std::get<EscapeResult>(sent);
        EXPECT_EQ(escape.success, expected_code == SCARD_S_SUCCESS);
        if (expected_code != SCARD_S_SUCCESS) {
            EXPECT_EQ(escape.error, pcsc::error_text(expected_code));
        }
        // The length starts at 0 and is whatever the raw call left, so the bytes are compared
        // after a refusal as well.
        EXPECT_EQ(escape.response, Bytes(expected_answer, expected_answer + expected_length));

        // The other mode on this kind of connection fails inside the send.
        auto apdu =
            std::get<ApduResult>(pcsc::send_command(&*result.connection, std::string("00")));
        EXPECT_FALSE(apdu.success);
        EXPECT_TRUE(apdu.error->starts_with("Transmission error: ")) << *apdu.error;

        // Connection and context go back together; closing the handle alone would leave the
        // context open.
        pcsc::disconnect_reader(std::move(result.connection), std::move(result.context));
        EXPECT_NE(SCardIsValidContext(raw_context), SCARD_S_SUCCESS) << "context still open";
    }
}

TEST_F(ApiOnTestStack, EscapeOverASharedConnectionFailsInsideTheSend) {
    auto connection = connect_shared();
    // The reverse mismatch: the mode name is valid, so this is a failed result in the escape shape
    // and not a throw.
    auto sent = std::get<EscapeResult>(pcsc::send_command(&connection, Bytes{0x01}, "escape"));
    EXPECT_FALSE(sent.success);
    EXPECT_TRUE(sent.response.empty());
    EXPECT_TRUE(sent.error->starts_with("Transmission error: ")) << *sent.error;
    pcsc::disconnect_reader(std::move(connection));
}

TEST_F(ApiOnTestStack, DirectModeFailuresLeaveNoContext) {
    auto unknown = pcsc::connect_to_reader(std::string("No Such Reader 00 00"), "direct");
    EXPECT_FALSE(unknown);
    // The prefix names the step that failed: "Failed to connect" once a context exists, "Context
    // setup failed" when none could be made.
    EXPECT_EQ(unknown.error, "Failed to connect: " + pcsc::error_text(SCARD_E_UNKNOWN_READER));
    // The context made for this attempt must not reach the caller, who has no connection to close
    // with it.
    EXPECT_FALSE(unknown.context);

    // Stopped only now, because the unknown reader case above needs a running service to answer
    // it.
    stack_->stop_pcscd();
    auto no_service = pcsc::connect_to_reader(std::string(sim::READER_0), "direct");
    EXPECT_FALSE(no_service);
    EXPECT_EQ(no_service.error, "Context setup failed: " + pcsc::error_text(SCARD_E_NO_SERVICE));
    EXPECT_FALSE(no_service.context);
}

TEST_F(ApiOnTestStack, DisconnectWithOnlyAContextReleasesIt) {
    SCARDCONTEXT raw_context = 0;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &raw_context),
              SCARD_S_SUCCESS);
    testing::internal::CaptureStdout();
    // The Context takes over the raw handle, and disconnect_reader must release it although there
    // is no connection.
    pcsc::disconnect_reader(std::nullopt, pcsc::Context(raw_context));
    pcsc::disconnect_reader(std::nullopt);  // nothing at all: nothing happens
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The copied number is checked with the service itself, which shows that the release really
    // reached it.
    EXPECT_NE(SCardIsValidContext(raw_context), SCARD_S_SUCCESS);
}

}  // namespace
