#pragma once
// A virtual MyKad: the JPN application answering APDUs in-process, with switchable faults.
//
//   Card::respond(apdu)     the card's answer to one command APDU (data + SW1 SW2)
//   Card::atr()             the answer-to-reset, a T=0 card
//   Card::power_on/reset()  forgets the selection and any pending GET RESPONSE data
//   Card::set_files(f)      the JPN files the card serves from now on
//   Card::set_faults(f)     the misbehaviour it shows from now on (re-arms one-shot faults)
//   Card::log()             every APDU received since the last clear_log()
//   Card::gone()            true once a `pull_after` fault has taken the card out of the reader
//                           (after its last answer: the owner then breaks the connection)
//
// Every member is safe to call from any thread: the socket thread answers while a test swaps
// the files or reads the log.
//
// The card answers (statuses in hex):
//   SELECT 00 A4 04 00 0A <JPN AID> [Le]   90 00; another AID 6A 82. Nothing else works before it.
//   Set Length C8 32 00 00 05 08 00 00 LL LH        91 08
//   Select Info CC 00 00 00 08 FN 00 01 00 OL OH LL LH   94 LL; remembers file FN, offset OH:OL
//   Read Info CC 06 00 00 LE            LE bytes of the file from that offset + 90 00; what is
//                                        left when fewer remain; 6B 00 when none remain
//   GET RESPONSE 00 C0 00 00 xx         data held back by a 61 answer + 90 00
// Before a successful SELECT the JPN commands (class C8/CC) get 6E 00. Unknown instructions
// get 6D 00, unknown classes 6E 00, malformed commands 67 00, a Select Info without Set Length
// and a Read Info without Select Info 69 85, files other than 1 2 4 5 6 6A 82.
//
// Faults keyed on a pass (Set Length, Select Info) name the file and the offset of the
// three-command pass they strike. Set Length carries no file number, so the card attributes it
// to the pass it expects next: after SELECT that is file 1 at offset 3; after a Read Info it is
// the byte after the last one served, or offset 3 of the next file in the order 1 2 4 5 6 once
// the file is exhausted; after a refused pass or an empty Read Info (a reader gives that file
// up) it is offset 3 of the next file. A Select Info always names its own pass.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

/// A status word as the card sends it.
struct Sw {
    std::uint8_t sw1 = 0x90;
    std::uint8_t sw2 = 0x00;
    bool operator==(const Sw&) const = default;
};

/// Which pass a fault strikes: one file, at one offset or (none) at every offset.
struct Target {
    int file = 0;
    std::optional<long> offset;

    /// Whether the pass reading `file` from `at` is struck.
    bool matches(int file_no, long at) const;
};

/// A command of the struck pass answered with a chosen status word instead of its normal one.
struct Refusal {
    Target at;
    Sw sw;
};

/// A command of the struck pass answered 6C xx once; xx defaults to the byte the command
/// already ends with (Le of a Read Info, LH of a Set Length), so the resend is the same command.
struct WrongLength {
    Target at;
    std::optional<std::uint8_t> length;
};

/// A card whose every answer is malformed.
enum class Garbage {
    None,
    OneByte,     // a single byte, 90
    StatusOnly,  // 90 00 and no data, even to Read Info
    Overlong,    // 300 data bytes + 90 00: more than a short APDU can carry
};

/// Everything a card can do wrong; all off by default. Set with Card::set_faults.
struct Faults {
    /// SELECT answered with this status; the application stays unselected.
    std::optional<Sw> select_refused;
    /// SELECT answered 61 xx; GET RESPONSE 00 C0 00 00 xx then answers 90 00.
    std::optional<std::uint8_t> select_more_data;
    /// Set Length of the struck pass answered with the refusal's status, every time.
    std::optional<Refusal> set_length_refused;
    /// Select Info of the struck pass answered with the refusal's status, every time.
    std::optional<Refusal> select_info_refused;
    /// The first Set Length of the struck pass answered 6C xx; its resend is served normally.
    std::optional<WrongLength> set_length_wrong_length;
    /// The first Read Info of the struck pass answered 6C xx; the resend CC060000xx then gets
    /// xx bytes (at most what is left).
    std::optional<WrongLength> read_info_wrong_length;
    /// Read Info of these files answered 61 xx (xx = bytes held back); data only after
    /// GET RESPONSE.
    std::set<int> read_info_more_data;
    /// Read Info answers at most this many bytes (0: no limit).
    std::size_t short_reads = 0;
    /// Read Info answers this many bytes more than asked: the file's next bytes, then EE filler.
    std::size_t long_reads = 0;
    /// Read Info of these files answered with its data and 62 83 instead of 90 00.
    std::set<int> read_info_warning;
    /// Read Info of these files answered 90 00 with no data.
    std::set<int> read_info_empty;
    /// The card leaves the reader right after answering this many APDUs (counted from
    /// set_faults): the connection to the driver is reset, so the next transmit fails.
    std::optional<int> pull_after;
    /// The card answers this many APDUs (counted from set_faults), then stays in the reader and
    /// never answers again: the reader waits for an answer that does not come.
    std::optional<int> mute_after;
    /// Every APDU answered with malformed bytes.
    Garbage garbage = Garbage::None;
    /// Exact command APDUs answered with these bytes (data + SW1 SW2) instead of the card's
    /// own answer, each answer once and in order: for replies no MyKad gives on its own.
    std::map<Bytes, std::deque<Bytes>> scripted;
};

/// The JPN files 1 2 4 5 6 a card serves: file number -> whole file, 3 header bytes first.
using JpnFiles = std::map<int, Bytes>;

/// The JPN application identifier A0 00 00 00 74 4A 50 4E 00 10.
inline constexpr std::uint8_t JPN_AID[] = {0xA0, 0x00, 0x00, 0x00, 0x74,
                                           0x4A, 0x50, 0x4E, 0x00, 0x10};

/// One virtual MyKad. Thread-safe; every answer is computed under one lock.
class Card {
  public:
    /// A card serving `files` with `faults`, freshly powered on.
    explicit Card(JpnFiles files = {}, Faults faults = {});
    ~Card();
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    /// The answer to one command APDU: data, SW1, SW2. Empty once the card has left the reader.
    Bytes respond(const Bytes& apdu);
    /// The answer-to-reset: 3B 68 00 00 4D 59 4B 41 44 53 49 4D (T=0).
    Bytes atr() const;
    /// Power on: forgets the selection, the pending pass and any GET RESPONSE data.
    void power_on();
    /// Warm reset: the same as power_on.
    void reset();

    /// Serves `files` from now on, and resets the card state.
    void set_files(JpnFiles files);
    /// Shows `faults` from now on: re-arms one-shot faults, restarts the APDU count, puts a
    /// pulled card back.
    void set_faults(Faults faults);
    /// Forgets the APDUs logged so far.
    void clear_log();
    /// Every APDU received since the last clear_log, in order, as sent.
    std::vector<Bytes> log() const;
    /// True once a `pull_after` fault has taken the card out; set_faults puts it back.
    bool gone() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sim
