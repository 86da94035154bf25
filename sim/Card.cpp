/*
 * Answers command APDUs from files held in memory as the JPN application would, bending the
 * answers where a fault asks for it. An APDU is logged, then meets the faults that replace the
 * whole answer, and if none applies it is decoded by class and instruction. Reading takes passes
 * of Set Length, Select Info and Read Info, where a step leaves state the next one checks. Since
 * Set Length names no file, the card also tracks which pass it expects next. The mutex is taken in
 * Card's methods, not in State's, which rely on the caller holding it.
 */
#include "sim/Card.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace sim {

bool Target::matches(int file_no, long at) const {
    return file_no == file && (!offset || *offset == at);
}

namespace {

// Also decides where the expected pass goes once a file is finished or given up, so 2 is followed
// by 4.
constexpr std::array<int, 5> READ_ORDER = {1, 2, 4, 5, 6};
// A file starts with 3 header bytes, so its first pass begins just after them.
constexpr long FIRST_OFFSET = 3;
constexpr std::uint8_t FILLER = 0xEE;
constexpr std::size_t OVERLONG_DATA = 300;

constexpr Sw OK{0x90, 0x00};
constexpr Sw WRONG_LENGTH{0x67, 0x00};
constexpr Sw WRONG_DATA{0x6A, 0x80};
constexpr Sw NOT_FOUND{0x6A, 0x82};
constexpr Sw WRONG_P1P2{0x6A, 0x86};
constexpr Sw NOT_ALLOWED{0x69, 0x85};
constexpr Sw BEYOND_END{0x6B, 0x00};
constexpr Sw UNKNOWN_INS{0x6D, 0x00};
constexpr Sw UNKNOWN_CLA{0x6E, 0x00};
constexpr Sw SET_LENGTH_OK{0x91, 0x08};
constexpr Sw READ_WARNING{0x62, 0x83};

constexpr std::uint8_t CLA_ISO = 0x00;
constexpr std::uint8_t CLA_SET_LENGTH = 0xC8;
constexpr std::uint8_t CLA_INFO = 0xCC;
constexpr std::uint8_t INS_SELECT = 0xA4;
constexpr std::uint8_t INS_GET_RESPONSE = 0xC0;
constexpr std::uint8_t INS_SET_LENGTH = 0x32;
constexpr std::uint8_t INS_SELECT_INFO = 0x00;
constexpr std::uint8_t INS_READ_INFO = 0x06;

Bytes status(Sw sw) {
    return {sw.sw1, sw.sw2};
}

Bytes with_status(Bytes data, Sw sw) {
    data.push_back(sw.sw1);
    data.push_back(sw.sw2);
    return data;
}

// Short-APDU length bytes: 00 stands for 256.
std::size_t short_length(std::uint8_t byte) {
    return byte == 0 ? 256 : byte;
}

// The file a reader moves on to after `file`; 0 after the last one.
int next_file(int file) {
    const auto* it = std::find(READ_ORDER.begin(), READ_ORDER.end(), file);
    // A file that is not in the order gives 0 as well, just like the last one.
    return (it == READ_ORDER.end() || it + 1 == READ_ORDER.end()) ? 0 : *(it + 1);
}

// One round of the three commands, named by where it reads. File 0 means the order is exhausted:
// after file 6 no further pass is expected.
struct Pass {
    int file = READ_ORDER.front();
    long offset = FIRST_OFFSET;
};

}  // namespace

struct Card::State {
    mutable std::mutex mutex;
    JpnFiles files;
    Faults faults;
    std::vector<Bytes> log;

    // Card state, forgotten on power-on and reset.
    bool selected = false;
    bool have_length = false;
    std::optional<Pass> current;   // set by Select Info
    Pass expected;                 // the pass a Set Length belongs to
    // Holds at least the two status bytes whenever it is set; get_response subtracts 2 from its
    // size and relies on that.
    std::optional<Bytes> pending;  // held back by a 61 answer, with its final status

    // Fault bookkeeping, re-armed by set_faults.
    bool set_length_6c_fired = false;
    bool read_info_6c_fired = false;
    int apdus = 0;
    bool gone = false;

    // Takes no lock, because select calls it while respond already holds the mutex. Faults, their
    // bookkeeping and the log survive it.
    void power_on() {
        selected = false;
        have_length = false;
        current.reset();
        expected = Pass{};
        pending.reset();
    }

    // Moves only the expectation, so that the next Set Length is matched against the following
    // file's faults; giving up file 2 expects file 4 at offset 3.
    void give_up_file(int file) { expected = Pass{next_file(file), FIRST_OFFSET}; }

    Bytes garbage() const {
        switch (faults.garbage) {
            case Garbage::OneByte:
                return {0x90};
            case Garbage::StatusOnly:
                return status(OK);
            case Garbage::Overlong:
                return with_status(Bytes(OVERLONG_DATA, FILLER), OK);
            case Garbage::None:
                break;
        }
        return {};
    }

    // The length check comes first because the class, INS, P1 and P2 are read below, here and in
    // select, without another check.
    Bytes answer(const Bytes& apdu) {
        if (apdu.size() < 4) {
            return status(WRONG_LENGTH);
        }
        const std::uint8_t cla = apdu[0];
        const std::uint8_t ins = apdu[1];
        // Held-back data lasts only until the next other command, so a GET RESPONSE sent after,
        // say, a Read Info that held nothing back gets 69 85.
        if (!(cla == CLA_ISO && ins == INS_GET_RESPONSE)) {
            pending.reset();
        }
        if (cla == CLA_ISO) {
            if (ins == INS_SELECT) {
                return select(apdu);
            }
            if (ins == INS_GET_RESPONSE) {
                return get_response(apdu);
            }
            return status(UNKNOWN_INS);
        }
        if (cla != CLA_SET_LENGTH && cla != CLA_INFO) {
            return status(UNKNOWN_CLA);
        }
        // Checked before P1, P2 and the instruction, so without a selection even a malformed C8 or
        // CC command gets 6E 00.
        if (!selected) {
            return status(UNKNOWN_CLA);
        }
        if (apdu[2] != 0 || apdu[3] != 0) {
            return status(WRONG_P1P2);
        }
        if (cla == CLA_SET_LENGTH && ins == INS_SET_LENGTH) {
            return set_length(apdu);
        }
        if (cla == CLA_INFO && ins == INS_SELECT_INFO) {
            return select_info(apdu);
        }
        if (cla == CLA_INFO && ins == INS_READ_INFO) {
            return read_info(apdu);
        }
        return status(UNKNOWN_INS);
    }

    // 00 A4 04 00 0A <AID> [Le]
    Bytes select(const Bytes& apdu) {
        if (apdu[2] != 0x04 || apdu[3] != 0x00) {
            return status(WRONG_P1P2);
        }
        const std::size_t aid_length = std::size(JPN_AID);
        // The size test must stay ahead of apdu[4], which a four-byte command does not have. With
        // the 10-byte AID the whole command is 15 bytes, or 16 with Le.
        if (apdu.size() < 5 || apdu[4] != aid_length ||
            (apdu.size() != 5 + aid_length && apdu.size() != 6 + aid_length)) {
            return status(WRONG_LENGTH);
        }
        // A wrong AID returns before any state is touched, so an application selected earlier
        // stays selected.
        if (!std::equal(std::begin(JPN_AID), std::end(JPN_AID), apdu.begin() + 5)) {
            return status(NOT_FOUND);
        }
        if (faults.select_refused) {
            selected = false;
            return status(*faults.select_refused);
        }
        // Selecting again starts over: the old pass and length are dropped and file 1 at offset 3
        // is expected.
        power_on();
        selected = true;
        if (faults.select_more_data) {
            // Nothing but the final status is held back, so GET RESPONSE yields 90 00 whatever
            // count the fault announced.
            pending = status(OK);
            return status(Sw{0x61, *faults.select_more_data});
        }
        return status(OK);
    }

    // 00 C0 00 00 Le: hands over what a 61 answer held back.
    Bytes get_response(const Bytes& apdu) {
        if (apdu.size() != 5) {
            return status(WRONG_LENGTH);
        }
        if (!pending) {
            return status(NOT_ALLOWED);
        }
        Bytes held = std::move(*pending);
        pending.reset();
        // The held bytes end with their own status; Le only bounds the data before it.
        const std::size_t data_length = held.size() - 2;
        const std::size_t le = short_length(apdu[4]);
        if (le >= data_length) {
            return held;
        }
        // Splits the held bytes, leaving the final status at the end of the rest. With 10 data
        // bytes held and Le 4, the answer is 4 bytes and 61 06, and 6 bytes plus status stay
        // pending.
        Bytes rest(held.begin() + static_cast<long>(le), held.end());
        Bytes out(held.begin(), held.begin() + static_cast<long>(le));
        pending = std::move(rest);
        return with_status(std::move(out),
                           Sw{0x61, static_cast<std::uint8_t>(pending->size() - 2)});
    }

    // C8 32 00 00 05 08 00 00 LL LH
    Bytes set_length(const Bytes& apdu) {
        if (apdu.size() != 10 || apdu[4] != 0x05) {
            return status(WRONG_LENGTH);
        }
        if (apdu[5] != 0x08 || apdu[6] != 0x00 || apdu[7] != 0x00) {
            return status(WRONG_DATA);
        }
        // The refusal is tested before the 6C fault, so it wins when both strike the same pass.
        // The file is given up before answering, which makes the next Set Length count for the
        // file after it.
        if (faults.set_length_refused &&
            faults.set_length_refused->at.matches(expected.file, expected.offset)) {
            give_up_file(expected.file);
            return status(faults.set_length_refused->sw);
        }
        // The expected pass is left alone here, so the resend belongs to the same pass and gets
        // past this test through the flag.
        if (faults.set_length_wrong_length && !set_length_6c_fired &&
            faults.set_length_wrong_length->at.matches(expected.file, expected.offset)) {
            set_length_6c_fired = true;
            return status(Sw{0x6C, faults.set_length_wrong_length->length.value_or(apdu.back())});
        }
        // Only the fact that a length was set is kept; its value is neither stored nor compared
        // with the one in Select Info.
        have_length = true;
        return status(SET_LENGTH_OK);
    }

    // CC 00 00 00 08 FN 00 01 00 OL OH LL LH
    Bytes select_info(const Bytes& apdu) {
        if (apdu.size() != 13 || apdu[4] != 0x08) {
            return status(WRONG_LENGTH);
        }
        if (apdu[6] != 0x00 || apdu[7] != 0x01 || apdu[8] != 0x00) {
            return status(WRONG_DATA);
        }
        if (!have_length) {
            return status(NOT_ALLOWED);
        }
        const int file = apdu[5];
        // The offset comes low byte first: OL F4 and OH 01 give 0x01F4, which is 500.
        const long offset = apdu[9] | (apdu[10] << 8);
        if (!files.contains(file)) {
            return status(NOT_FOUND);
        }
        // The length is used up here even when the fault below refuses the command, so the next
        // Select Info needs a new Set Length. An unknown file, answered above, does not use it up.
        have_length = false;
        if (faults.select_info_refused && faults.select_info_refused->at.matches(file, offset)) {
            // Without this a Read Info after the refusal would still serve the previous pass.
            current.reset();
            give_up_file(file);
            return status(faults.select_info_refused->sw);
        }
        // The reader may pick any file and offset; the expectation follows it, so a Set Length
        // repeated before the Read Info counts for this same pass.
        current = Pass{file, offset};
        expected = *current;
        return status(Sw{0x94, apdu[11]});
    }

    // CC 06 00 00 LE
    Bytes read_info(const Bytes& apdu) {
        if (apdu.size() != 5) {
            return status(WRONG_LENGTH);
        }
        if (!current) {
            return status(NOT_ALLOWED);
        }
        // The current pass stays set after a read, so a second Read Info without a new Select Info
        // starts at the same offset again.
        const auto [file, offset] = *current;
        if (faults.read_info_wrong_length && !read_info_6c_fired &&
            faults.read_info_wrong_length->at.matches(file, offset)) {
            read_info_6c_fired = true;
            return status(Sw{0x6C, faults.read_info_wrong_length->length.value_or(apdu[4])});
        }
        if (faults.read_info_empty.contains(file)) {
            give_up_file(file);
            return status(OK);
        }
        // The lookup cannot miss: select_info accepts only files that exist, and set_files clears
        // the current pass when it swaps them.
        const Bytes& content = files.at(file);
        const auto start = static_cast<std::size_t>(offset);
        // Also keeps the subtractions of start from the file size below from wrapping around.
        if (start >= content.size()) {
            give_up_file(file);
            return status(BEYOND_END);
        }
        // For a 600-byte file read from offset 500, Le 00 asks for 256 bytes and gets the 100 that
        // are left.
        std::size_t count = std::min(short_length(apdu[4]), content.size() - start);
        if (faults.short_reads > 0) {
            count = std::min(count, faults.short_reads);
        }
        // Added after both limits, so the answer can run past the end of the file. In the 100-byte
        // case a long read of 2 makes 102 bytes, of which the last two keep the filler.
        count += faults.long_reads;
        Bytes data(count, FILLER);
        const std::size_t from_file = std::min(count, content.size() - start);
        std::copy_n(content.begin() + static_cast<long>(start), from_file, data.begin());

        // Counts the bytes served, filler included, so it may lie beyond the end; the comparison
        // therefore takes that as exhausted too. From offset 3, 252 bytes lead to offset 255 of
        // the same file.
        const long after = offset + static_cast<long>(data.size());
        expected = after >= static_cast<long>(content.size()) ? Pass{next_file(file), FIRST_OFFSET}
                                                              : Pass{file, after};
        const Sw done = faults.read_info_warning.contains(file) ? READ_WARNING : OK;
        if (faults.read_info_more_data.contains(file)) {
            // Taken before the data is moved away. 256 bytes become 00 here, which short_length
            // reads back as 256 when it returns as Le.
            const auto held = static_cast<std::uint8_t>(data.size());
            pending = with_status(std::move(data), done);
            return status(Sw{0x61, held});
        }
        return with_status(std::move(data), done);
    }
};

Card::Card(JpnFiles files, Faults faults) : state_(std::make_unique<State>()) {
    state_->files = std::move(files);
    state_->faults = std::move(faults);
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
Card::~Card() = default;

Bytes Card::respond(const Bytes& apdu) {
    const std::lock_guard lock(state_->mutex);
    State& s = *state_;
    // Logged before any fault is looked at, so commands sent to a pulled or mute card appear in
    // the log too.
    s.log.push_back(apdu);
    if (s.gone) {
        return {};
    }
    ++s.apdus;
    // The flag is set before the answer is built but tested only on the next call: with a value of
    // 3 the third APDU is still answered and the fourth gets nothing.
    if (s.faults.pull_after && s.apdus >= *s.faults.pull_after) {
        s.gone = true;
    }
    // A mute card also returns nothing, but gone() stays false for it, which lets the owner tell
    // the two cases apart.
    if (s.faults.mute_after && s.apdus > *s.faults.mute_after) {
        return {};
    }
    if (s.faults.garbage != Garbage::None) {
        return s.garbage();
    }
    // A scripted answer bypasses the card's own logic, so selection, expected pass and held-back
    // data stay as they were. Once the queue for a command is empty, the card answers it itself
    // again.
    if (auto scripted = s.faults.scripted.find(apdu);
        scripted != s.faults.scripted.end() && !scripted->second.empty()) {
        Bytes answer = std::move(scripted->second.front());
        scripted->second.pop_front();
        return answer;
    }
    return s.answer(apdu);
}

Bytes Card::atr() const {
    return {0x3B, 0x68, 0x00, 0x00, 0x4D, 0x59, 0x4B, 0x41, 0x44, 0x53, 0x49, 0x4D};
}

void Card::power_on() {
    const std::lock_guard lock(state_->mutex);
    state_->power_on();
}

void Card::reset() {
    // Takes no lock itself, since power_on locks the mutex and a std::mutex must not be locked
    // twice by one thread.
    power_on();
}

void Card::set_files(JpnFiles files) {
    // One lock covers the swap and the reset, so no APDU can meet the new files with a pass
    // selected on the old ones.
    const std::lock_guard lock(state_->mutex);
    state_->files = std::move(files);
    state_->power_on();
}

// Leaves the card state alone, so faults can change in the middle of a session without a new
// SELECT.
void Card::set_faults(Faults faults) {
    const std::lock_guard lock(state_->mutex);
    State& s = *state_;
    s.faults = std::move(faults);
    s.set_length_6c_fired = false;
    s.read_info_6c_fired = false;
    s.apdus = 0;
    s.gone = false;
}

void Card::clear_log() {
    const std::lock_guard lock(state_->mutex);
    state_->log.clear();
}

std::vector<Bytes> Card::log() const {
    const std::lock_guard lock(state_->mutex);
    // The copy is made while the lock is held, so the caller can read it while further APDUs
    // arrive.
    return state_->log;
}

bool Card::gone() const {
    const std::lock_guard lock(state_->mutex);
    return state_->gone;
}

}  // namespace sim
