// The virtual card's protocol, in-process: what a reader sends, what it gets back, and every
// fault knob doing exactly what it says.

#include <gtest/gtest.h>

#include <string_view>
#include <thread>

#include "sim/Card.h"

namespace {

using sim::Bytes;
using sim::Card;
using sim::Faults;

// Test-side hex, written out independently of the card's own encoder.
Bytes hex(std::string_view text) {
    // Spaces are dropped first and the remaining digits are read in pairs, so "C832" and "C8 32"
    // give the same two bytes. A leftover odd digit at the end is ignored, and std::stoi throws on
    // a pair that does not begin with a hex digit.
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits.push_back(c);
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The header 00 A4 04 00 is followed by the length 0A and a ten-byte application identifier. The
// refusal test changes only its last byte, from 10 to 11.
const Bytes SELECT = hex("00 A4 04 00 0A A0 00 00 00 74 4A 50 4E 00 10");

// Five data bytes follow the header: 08 00 00 and then the length, low byte first, so 240 goes out
// as F0 00. The command names neither file nor offset, which matters to the Set Length fault tests
// below.
Bytes set_length(int length) {
    return {0xC8,
            0x32,
            0x00,
            0x00,
            0x05,
            0x08,
            0x00,
            0x00,
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8)};
}

// Eight data bytes follow the header: the file, 00 01 00, then offset and length, both low byte
// first. Offset 1203 (0x04B3) goes out as B3 04.
Bytes select_info(int file, int offset, int length) {
    return {0xCC,
            0x00,
            0x00,
            0x00,
            0x08,
            static_cast<std::uint8_t>(file),
            0x00,
            0x01,
            0x00,
            static_cast<std::uint8_t>(offset),
            static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8)};
}

// The length is one byte here, unlike in the two commands before it, so a single pass can ask for
// at most 255 bytes.
Bytes read_info(int length) {
    return {0xCC, 0x06, 0x00, 0x00, static_cast<std::uint8_t>(length)};
}

// Collects what an answer of 61 xx announced; the tests pass that xx back as the length.
Bytes get_response(int length) {
    return {0x00, 0xC0, 0x00, 0x00, static_cast<std::uint8_t>(length)};
}

// The status word is the last two bytes. A shorter answer is returned whole, so a failed
// comparison shows what really came; callers that index the result need an answer that is not
// empty.
Bytes sw(const Bytes& answer) {
    return answer.size() < 2 ? answer : Bytes(answer.end() - 2, answer.end());
}

// An answer holding only a status word, or less, counts as having no data.
Bytes data(const Bytes& answer) {
    return answer.size() < 2 ? Bytes{} : Bytes(answer.begin(), answer.end() - 2);
}

// Small files with recognisable bytes: file N holds N*16 + i at position i (mod 256), and the
// files have their real lengths (3 header bytes + content).
sim::JpnFiles pattern_files() {
    sim::JpnFiles files;
    for (const auto& [file, length] : std::initializer_list<std::pair<int, std::size_t>>{
             {1, 424}, {2, 4003}, {4, 151}, {5, 12}, {6, 13}}) {
        // File 1 holds 0x13 at position 3 and file 2 holds 0x23 there, so a read from the wrong
        // file or a slightly wrong offset shows up. The pattern repeats every 256 bytes: positions
        // 3 and 259 hold the same value. File 3 is left out, which a later test relies on.
        Bytes& bytes = files[file];
        for (std::size_t i = 0; i < length; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::size_t>(file) * 16 + i));
        }
    }
    return files;
}

// The end is clamped to the file, so a generous count means "the rest": from 3, 4000 bytes of the
// 12-byte file 5 are its last 9. The start is not clamped and must not lie past the end.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<long>(from),
                 bytes.begin() + static_cast<long>(std::min(from + count, bytes.size())));
}

Bytes concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The answers to one Set Length / Select Info / Read Info pass.
struct Pass {
    // Whole answers, status words included; take them apart with data() and sw().
    Bytes set_length, select_info, read_info;
};

// All three commands are sent even if one is refused, so a test can look at each answer by itself.
// To stop at the first refusal, use read_file().
Pass pass(Card& card, int file, int offset, int length) {
    Pass answers;
    answers.set_length = card.respond(set_length(length));
    answers.select_info = card.respond(select_info(file, offset, length));
    answers.read_info = card.respond(read_info(length));
    return answers;
}

// What a reader does: `length` bytes from offset 3 in passes of up to 240, advancing by what
// came back, giving up at the first refusal. Returns the bytes and the Set Length statuses.
struct FileRead {
    Bytes bytes;
    // One entry per pass begun, including the refused one, so its size also tells how many passes
    // were tried.
    std::vector<Bytes> set_length_sw;
    Bytes failed_sw;  // the status that ended the read early, if any
};

// A 421-byte file takes two passes, 240 bytes at offset 3 and 181 at 243; a 4000-byte file takes
// seventeen. The application must have been selected before.
FileRead read_file(Card& card, int file, int length) {
    FileRead result;
    int offset = 3;
    while (static_cast<int>(result.bytes.size()) < length) {
        const int chunk = std::min(240, length - static_cast<int>(result.bytes.size()));
        const Bytes sl = card.respond(set_length(chunk));
        result.set_length_sw.push_back(sw(sl));
        // Only the first status byte is compared. The refused pass has already been added to
        // set_length_sw, and the bytes of earlier passes stay in the result.
        if (sl[0] != 0x91) {
            result.failed_sw = sw(sl);
            return result;
        }
        const Bytes si = card.respond(select_info(file, offset, chunk));
        if (si[0] != 0x94) {
            result.failed_sw = sw(si);
            return result;
        }
        const Bytes got = data(card.respond(read_info(chunk)));
        // Without this exit an answer with no data would leave the offset where it is and the loop
        // would never end. The 90 00 recorded here stands for any Read Info answer without data,
        // whatever status it carried.
        if (got.empty()) {
            result.failed_sw = {0x90, 0x00};
            return result;
        }
        result.bytes.insert(result.bytes.end(), got.begin(), got.end());
        // Moving on by the bytes received, not by those asked for, keeps a read gapless when
        // answers are short: with 100-byte answers the offsets run 3, 103, 203.
        offset += static_cast<int>(got.size());
    }
    return result;
}

class CardTest : public ::testing::Test {
  protected:
    Card card{pattern_files()};
    // A second copy, built separately from the one handed to the card, so expected bytes do not
    // come out of the card under test.
    const sim::JpnFiles files = pattern_files();

    // The ASSERT leaves only this helper, not the calling test, so after a failed select the test
    // runs on and its later checks fail too.
    void select() { ASSERT_EQ(card.respond(SELECT), hex("90 00")); }
};

TEST_F(CardTest, RefusesTheJpnCommandsBeforeSelect) {
    EXPECT_EQ(card.respond(set_length(240)), hex("6E 00"));
    EXPECT_EQ(card.respond(select_info(1, 3, 240)), hex("6E 00"));
    EXPECT_EQ(card.respond(read_info(240)), hex("6E 00"));
    // This identifier differs from the right one in its last byte only.
    EXPECT_EQ(card.respond(hex("00 A4 04 00 0A A0 00 00 00 74 4A 50 4E 00 11")), hex("6A 82"));
    EXPECT_EQ(card.respond(set_length(240)), hex("6E 00")) << "a wrong AID must not select";
    select();
    EXPECT_EQ(card.respond(set_length(240)), hex("91 08"));
}

TEST_F(CardTest, ForgetsTheSelectionOnPowerOnAndReset) {
    select();
    card.power_on();
    EXPECT_EQ(card.respond(set_length(240)), hex("6E 00"));
    // Selecting again gives the reset its own selected state to clear; otherwise the second check
    // would pass merely because of the power-on.
    select();
    card.reset();
    EXPECT_EQ(card.respond(set_length(240)), hex("6E 00"));
}

TEST_F(CardTest, AnswersAPassWithTheBytesFromTheOffset) {
    select();
    const Pass answers = pass(card, 1, 3, 240);
    EXPECT_EQ(answers.set_length, hex("91 08"));
    // The tests pin only the first byte of this status, so the second one may vary.
    EXPECT_EQ(sw(answers.select_info)[0], 0x94);
    EXPECT_EQ(data(answers.read_info), slice(files.at(1), 3, 240));
    EXPECT_EQ(sw(answers.read_info), hex("90 00"));
    // Offsets go low byte first: 0x01E3 = 483.
    EXPECT_EQ(data(pass(card, 2, 483, 16).read_info), slice(files.at(2), 483, 16));
}

TEST_F(CardTest, ServesWholeFilesToAReader) {
    select();
    for (const auto& [file, length] : std::initializer_list<std::pair<int, int>>{
             {1, 421}, {2, 4000}, {4, 148}, {5, 9}, {6, 10}}) {
        // The count of 4000 covers the longest file exactly and is clamped for the others, so the
        // whole content after the header is compared.
        EXPECT_EQ(read_file(card, file, length).bytes, slice(files.at(file), 3, 4000))
            << "file " << file;
    }
}

TEST_F(CardTest, ReadsNearTheEndReturnWhatIsLeftAndThen6B00) {
    select();
    // File 5 has 12 bytes, so offset 8 leaves 4 of the 16 asked for, and they come with a normal
    // status. Offset 12 is the first position past the end.
    const Bytes answer = pass(card, 5, 8, 16).read_info;
    EXPECT_EQ(data(answer), slice(files.at(5), 8, 4));
    EXPECT_EQ(sw(answer), hex("90 00"));
    EXPECT_EQ(pass(card, 5, 12, 16).read_info, hex("6B 00"));
}

TEST_F(CardTest, RejectsMalformedAndOutOfOrderCommands) {
    select();
    struct Case {
        const char* what;
        Bytes apdu;
        Bytes expected;
    };
    // The cases run in order on one selected card. The out-of-order ones hold only as long as no
    // earlier entry is accepted: a valid Set Length placed above them would change what Select
    // Info answers.
    const Case cases[] = {
        {"too short", hex("CC 06 00"), hex("67 00")},
        {"unknown instruction", hex("00 B0 00 00 10"), hex("6D 00")},
        {"unknown JPN instruction", hex("CC 08 00 00 10"), hex("6D 00")},
        {"unknown class", hex("80 CA 00 00 00"), hex("6E 00")},
        {"Select Info without Set Length", select_info(1, 3, 16), hex("69 85")},
        {"Read Info without Select Info", read_info(16), hex("69 85")},
        {"GET RESPONSE with nothing held", get_response(16), hex("69 85")},
        {"Set Length of the wrong size", hex("C8 32 00 00 04 08 00 00 F0"), hex("67 00")},
        {"Set Length with other fixed bytes", hex("C8 32 00 00 05 09 00 00 F0 00"), hex("6A 80")},
        {"Set Length with P1 P2", hex("C8 32 01 00 05 08 00 00 F0 00"), hex("6A 86")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(card.respond(c.apdu), c.expected) << c.what;
    }
    // A valid Set Length has to come first, or Select Info would be refused with 69 85 for its
    // order and never get as far as the file number.
    ASSERT_EQ(card.respond(set_length(16)), hex("91 08"));
    EXPECT_EQ(card.respond(select_info(3, 3, 16)), hex("6A 82")) << "file 3 is not served";
}

TEST_F(CardTest, LogsEveryApduUntilCleared) {
    // Sent before SELECT on purpose: a command the card refuses is logged like any other.
    card.respond(set_length(16));
    card.respond(SELECT);
    EXPECT_EQ(card.log(), (std::vector<Bytes>{set_length(16), SELECT}));
    card.clear_log();
    card.respond(read_info(1));
    EXPECT_EQ(card.log(), std::vector<Bytes>{read_info(1)});
}

TEST_F(CardTest, LogIsReadableWhileAnotherThreadSendsCommands) {
    std::thread sender([&] {
        for (int i = 0; i < 2000; ++i) {
            card.respond(SELECT);
        }
    });
    std::size_t seen = 0;
    // The loop ends only when all 2000 commands have been seen, and meanwhile the log may grow but
    // not shrink between two looks. It reads while the sender is still writing, which is what is
    // being tested.
    while (seen < 2000) {
        const std::size_t now = card.log().size();
        EXPECT_GE(now, seen);
        seen = now;
    }
    // The thread must be joined before it goes out of scope, as destroying a joinable std::thread
    // terminates the program.
    sender.join();
    EXPECT_EQ(card.log().size(), 2000U);
}

TEST_F(CardTest, SelectRefused) {
    Faults faults;
    faults.select_refused = sim::Sw{0x6A, 0x82};
    card.set_faults(faults);
    EXPECT_EQ(card.respond(SELECT), hex("6A 82"));
    EXPECT_EQ(card.respond(set_length(240)), hex("6E 00"));
}

TEST_F(CardTest, SelectAnsweredWithMoreData) {
    Faults faults;
    faults.select_more_data = 0x10;
    card.set_faults(faults);
    EXPECT_EQ(card.respond(SELECT), hex("61 10"));
    // The held answer has no data, just 90 00, and the Set Length after it shows that the card
    // does count as selected.
    EXPECT_EQ(card.respond(get_response(0x10)), hex("90 00"));
    EXPECT_EQ(card.respond(set_length(240)), hex("91 08"));
}

TEST_F(CardTest, SetLengthRefusedAtOnePassOfAWholeCardRead) {
    Faults faults;
    // The strike is for file 4 at offset 3, its first pass. Since Set Length names no file, files
    // 1 and 2 are read completely first, as in a whole card read, and neither may be hit.
    faults.set_length_refused = sim::Refusal{{4, 3}, {0x6A, 0x82}};
    card.set_faults(faults);
    select();
    EXPECT_EQ(read_file(card, 1, 421).bytes.size(), 421U);
    EXPECT_EQ(read_file(card, 2, 4000).bytes.size(), 4000U);
    const FileRead address = read_file(card, 4, 148);
    EXPECT_EQ(address.failed_sw, hex("6A 82"));
    EXPECT_TRUE(address.bytes.empty());
}

TEST_F(CardTest, SetLengthRefusedOnlyAtTheChosenOffset) {
    Faults faults;
    // 3 + 240 * 5 is 1203, the offset of the sixth pass, so five passes bring 1200 bytes before
    // the refusal.
    faults.set_length_refused = sim::Refusal{{2, 3 + 240 * 5}, {0x6F, 0x00}};
    card.set_faults(faults);
    select();
    EXPECT_TRUE(read_file(card, 1, 421).failed_sw.empty());
    const FileRead photo = read_file(card, 2, 4000);
    EXPECT_EQ(photo.failed_sw, hex("6F 00"));
    EXPECT_EQ(photo.bytes.size(), 240U * 5) << "passes before the struck one succeed";
}

TEST_F(CardTest, SetLengthRefusedForAFileLetsTheNextFileBeRead) {
    Faults faults;
    // With no offset given, the strike applies to file 5 wherever the pass starts.
    faults.set_length_refused = sim::Refusal{{5, std::nullopt}, {0x6A, 0x82}};
    card.set_faults(faults);
    select();
    read_file(card, 1, 421);
    read_file(card, 2, 4000);
    read_file(card, 4, 148);
    EXPECT_EQ(read_file(card, 5, 9).failed_sw, hex("6A 82"));
    // The refusal of file 5 must not stick: the very next Set Length belongs to file 6 and is
    // served.
    const FileRead locality = read_file(card, 6, 10);
    EXPECT_TRUE(locality.failed_sw.empty());
    EXPECT_EQ(locality.bytes, slice(files.at(6), 3, 10));
}

TEST_F(CardTest, SetLengthAttributedToTheNextPassAfterShortAnswers) {
    Faults faults;
    faults.short_reads = 100;
    // Answers of 100 bytes put the passes at 3, 103 and 203, so the third is struck. Counting the
    // 240 bytes asked for instead would give 3 and 243 and never reach 203.
    faults.set_length_refused = sim::Refusal{{1, 203}, {0x6A, 0x82}};
    card.set_faults(faults);
    select();
    const FileRead personal = read_file(card, 1, 421);
    EXPECT_EQ(personal.set_length_sw,
              (std::vector<Bytes>{hex("91 08"), hex("91 08"), hex("6A 82")}));
}

TEST_F(CardTest, SelectInfoRefusedForOneFile) {
    Faults faults;
    faults.select_info_refused = sim::Refusal{{5, std::nullopt}, {0x6A, 0x82}};
    card.set_faults(faults);
    select();
    // Set Length is served here as usual; the refusal comes one command later.
    EXPECT_EQ(pass(card, 5, 3, 9).select_info, hex("6A 82"));
    EXPECT_EQ(sw(pass(card, 6, 3, 10).select_info)[0], 0x94);
    EXPECT_EQ(sw(pass(card, 4, 3, 148).select_info)[0], 0x94);
}

TEST_F(CardTest, SetLengthWrongLengthOnceThenTheResendIsServed) {
    Faults faults;
    faults.set_length_wrong_length = sim::WrongLength{{1, 3}, 0x20};
    card.set_faults(faults);
    select();
    EXPECT_EQ(card.respond(set_length(240)), hex("6C 20"));
    // The resend carries the 20 from the status as its last byte, where the first try had the high
    // byte of the length. The card has to accept it, and the pass still delivers 240 bytes.
    EXPECT_EQ(card.respond(hex("C832000005080000F020")), hex("91 08"));
    EXPECT_EQ(data(card.respond(select_info(1, 3, 240))).size(), 0U);
    EXPECT_EQ(data(card.respond(read_info(240))), slice(files.at(1), 3, 240));
    EXPECT_EQ(card.respond(set_length(181)), hex("91 08")) << "only once";
}

TEST_F(CardTest, ReadInfoWrongLengthOnceThenTheResendGetsThatLength) {
    Faults faults;
    faults.read_info_wrong_length = sim::WrongLength{{2, std::nullopt}, 0x10};
    card.set_faults(faults);
    select();
    EXPECT_EQ(data(pass(card, 1, 3, 240).read_info).size(), 240U) << "file 1 is not struck";
    EXPECT_EQ(pass(card, 2, 3, 240).read_info, hex("6C 10"));
    // Only Read Info is repeated, without a new Set Length or Select Info, and it asks for the 10
    // (16 bytes) named in the status. The next pass therefore starts at 3 + 16 = 19.
    const Bytes resent = card.respond(hex("CC06000010"));
    EXPECT_EQ(data(resent), slice(files.at(2), 3, 16));
    EXPECT_EQ(sw(resent), hex("90 00"));
    EXPECT_EQ(data(pass(card, 2, 19, 240).read_info).size(), 240U) << "only once";
}

TEST_F(CardTest, ReadInfoWrongLengthDefaultsToTheAskedLength) {
    Faults faults;
    // With no length given, the status names the one that was asked for: 240 is F0.
    faults.read_info_wrong_length = sim::WrongLength{{1, 3}, std::nullopt};
    card.set_faults(faults);
    select();
    EXPECT_EQ(pass(card, 1, 3, 240).read_info, hex("6C F0"));
    EXPECT_EQ(data(card.respond(read_info(240))), slice(files.at(1), 3, 240));
}

TEST_F(CardTest, ReadInfoMoreDataHoldsTheBytesForGetResponse) {
    Faults faults;
    faults.read_info_more_data = {1};
    card.set_faults(faults);
    select();
    // The second status byte is the number of bytes waiting, F0 for 240.
    EXPECT_EQ(pass(card, 1, 3, 240).read_info, hex("61 F0"));
    const Bytes answer = card.respond(get_response(0xF0));
    EXPECT_EQ(data(answer), slice(files.at(1), 3, 240));
    EXPECT_EQ(sw(answer), hex("90 00"));
    EXPECT_EQ(card.respond(get_response(0xF0)), hex("69 85")) << "handed over once";
    EXPECT_EQ(data(pass(card, 4, 3, 148).read_info).size(), 148U) << "file 4 is not struck";
}

TEST_F(CardTest, ReadInfoAnswersAreCutOrLengthened) {
    struct Case {
        // Zero switches a knob off. The first caps the data, so 240 becomes 100 while 50 stays 50;
        // the second adds bytes, so 240 becomes 245. At offset 420 of the 424-byte file only 4
        // real bytes are left before the filler.
        std::size_t short_reads, long_reads;
        int offset, asked;
        Bytes expected;
    };
    const Bytes& file1 = files.at(1);
    const Case cases[] = {
        {100, 0, 3, 240, slice(file1, 3, 100)},
        {100, 0, 3, 50, slice(file1, 3, 50)},
        {0, 5, 3, 240, slice(file1, 3, 245)},
        // At the end of the file the extra bytes are EE filler.
        {0, 3, 420, 4, concat(slice(file1, 420, 4), hex("EE EE EE"))},
    };
    for (const Case& c : cases) {
        Faults faults;
        faults.short_reads = c.short_reads;
        faults.long_reads = c.long_reads;
        card.set_faults(faults);
        select();
        EXPECT_EQ(data(pass(card, 1, c.offset, c.asked).read_info), c.expected)
            << "short " << c.short_reads << " long " << c.long_reads << " at " << c.offset;
    }
}

TEST_F(CardTest, ReadInfoWarningAndEmptyAnswers) {
    Faults faults;
    faults.read_info_warning = {1};
    faults.read_info_empty = {5};
    card.set_faults(faults);
    select();
    const Bytes warned = pass(card, 1, 3, 16).read_info;
    EXPECT_EQ(data(warned), slice(files.at(1), 3, 16));
    // The warning replaces 90 00 but the data is complete, so a reader that judges by the status
    // alone would throw away good bytes.
    EXPECT_EQ(sw(warned), hex("62 83"));
    EXPECT_EQ(pass(card, 5, 3, 9).read_info, hex("90 00"));
    EXPECT_EQ(pass(card, 6, 3, 10).read_info, concat(slice(files.at(6), 3, 10), hex("90 00")));
}

TEST_F(CardTest, PulledAfterAnsweringNApdus) {
    Faults faults;
    faults.pull_after = 3;
    card.set_faults(faults);
    EXPECT_EQ(card.respond(SELECT), hex("90 00"));
    EXPECT_EQ(card.respond(set_length(16)), hex("91 08"));
    EXPECT_FALSE(card.gone());
    EXPECT_EQ(sw(card.respond(select_info(1, 3, 16)))[0], 0x94) << "the third is answered";
    EXPECT_TRUE(card.gone());
    // A pulled card answers with nothing at all, not even a status word.
    EXPECT_TRUE(card.respond(read_info(16)).empty());
    card.set_faults({});
    EXPECT_FALSE(card.gone());
    // Clearing the faults brings the card back with its state intact: this Read Info is served
    // from the Select Info sent before the pull, without a new SELECT.
    EXPECT_EQ(card.respond(read_info(16)), concat(slice(files.at(1), 3, 16), hex("90 00")));
}

TEST_F(CardTest, GarbageAnswersToEveryCommand) {
    struct Case {
        sim::Garbage garbage;
        Bytes expected;
    };
    // 302 bytes in all, more than the 258 that a short response can hold (256 of data and the
    // status word).
    const Bytes overlong = concat(Bytes(300, 0xEE), hex("90 00"));
    const Case cases[] = {
        {sim::Garbage::OneByte, hex("90")},
        {sim::Garbage::StatusOnly, hex("90 00")},
        {sim::Garbage::Overlong, overlong},
    };
    for (const Case& c : cases) {
        Faults faults;
        faults.garbage = c.garbage;
        card.set_faults(faults);
        EXPECT_EQ(card.respond(SELECT), c.expected);
        // Out of order on purpose: the garbage takes the place of the refusal that this command
        // would otherwise get.
        EXPECT_EQ(card.respond(read_info(16)), c.expected);
    }
}

TEST_F(CardTest, AnswerToResetIsAT0Atr) {
    // The second byte, 68, announces two interface bytes (00 00) and eight historical bytes. No
    // protocol byte is among them, which means T=0 and no checksum at the end.
    EXPECT_EQ(card.atr(), hex("3B 68 00 00 4D 59 4B 41 44 53 49 4D"));
}

}  // namespace
