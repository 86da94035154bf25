// The card protocol against a card whose every answer (status words, data lengths, data) comes
// from the fuzz input, through the fake PC/SC library of fake_pcsc.h. Whatever the card says,
// each call returns or raises MyKadError, ends, and leaves no PC/SC handle open; a record that
// comes back prints as valid JSON.
//
// Input: one byte choosing the call, the call's own arguments, then the card's script.
//   0  read_mykad_from_reader, the whole read both front ends make
//   1  read_mykad_from_reader when the connect is refused; one byte picks the PC/SC error
//   2  select_jpn
//   3  read_jpn_file: file number (1 byte), offset (3 bytes) and length (2 bytes, signed), all
//      little-endian
//   4  transmit: CLA INS P1 P2, one byte N and N data bytes, one byte whose low bit says whether
//      an Le byte follows, and that byte

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "card/mykad.h"
#include "pcsc/LibraryStartup.h"
#include "tests/fuzz/checks.h"
#include "tests/fuzz/fake_pcsc.h"

namespace {

using Input = std::span<const std::uint8_t>;

/// The ways a connect can be refused when a card is in the reader or was just pulled out.
constexpr std::array<LONG, 5> CONNECT_ERRORS{SCARD_E_NO_SMARTCARD, SCARD_W_REMOVED_CARD,
                                             SCARD_E_SHARING_VIOLATION, SCARD_W_UNRESPONSIVE_CARD,
                                             SCARD_E_PROTO_MISMATCH};

/// Takes `count` bytes off the front of `input` as a little-endian number (missing bytes are 0).
std::uint32_t take_number(Input& input, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count && !input.empty(); ++i) {
        value |= std::uint32_t{input.front()} << (8 * i);
        input = input.subspan(1);
    }
    return value;
}

/// Runs `call`; a MyKadError is an outcome like a return, anything else is a finding.
void run(const std::function<void()>& call) {
    try {
        call();
    } catch (const mykad::MyKadError&) {
        // The card layer's one failure: what the front ends show.
    } catch (const std::exception& error) {
        fuzz::fail(std::string("an exception other than MyKadError: ") + error.what());
    }
}

/// An open connection that is disconnected whichever way the scope is left.
class OpenConnection {
  public:
    OpenConnection() : connection_(mykad::connect_mykad(std::nullopt, std::nullopt)) {}
    ~OpenConnection() { connection_.disconnect(); }
    OpenConnection(const OpenConnection&) = delete;
    OpenConnection& operator=(const OpenConnection&) = delete;

    pcsc::SharedConnection& get() { return connection_; }

  private:
    pcsc::SharedConnection connection_;
};

/// Connects as the whole read does, runs `use` on the connection and disconnects.
void with_connection(Input script, const std::function<void(pcsc::SharedConnection&)>& use) {
    fake_pcsc_insert(script.data(), script.size(), SCARD_S_SUCCESS);
    run([&] {
        OpenConnection connection;
        use(connection.get());
    });
}

void read_card(Input script, LONG connect_result) {
    fake_pcsc_insert(script.data(), script.size(), connect_result);
    bool read = false;
    run([&] {
        const mykad::MyKadData record = mykad::read_mykad_from_reader();
        read = true;
        fuzz::require(record.photo_jpeg.empty() ||
                          (record.photo_jpeg.size() >= 2 && record.photo_jpeg[0] == 0xFF &&
                           record.photo_jpeg[1] == 0xD8),
                      "a photo that does not begin with a start-of-image marker");
        fuzz::check_record_json(record);
    });
    if (connect_result != SCARD_S_SUCCESS) {
        fuzz::require(!read && fake_pcsc_report().transmits == 0,
                      "a refused connect still read the card");
    }
}

void read_file(Input input) {
    const auto file_no = static_cast<int>(take_number(input, 1));
    const long offset = take_number(input, 3);
    const long length = static_cast<std::int16_t>(take_number(input, 2));
    with_connection(input, [&](pcsc::SharedConnection& connection) {
        const mykad::Bytes bytes = mykad::read_jpn_file(connection, file_no, offset, length);
        if (length <= 0) {
            fuzz::require(bytes.empty() && fake_pcsc_report().transmits == 0,
                          "a read of nothing sent commands or returned bytes");
        } else {
            fuzz::require(bytes.size() >= static_cast<std::size_t>(length),
                          "a read returned fewer bytes than asked for");
        }
    });
}

void transmit_apdu(Input input) {
    pcsc::Apdu apdu;
    for (std::uint8_t* byte : {&apdu.cla, &apdu.ins, &apdu.p1, &apdu.p2}) {
        *byte = static_cast<std::uint8_t>(take_number(input, 1));
    }
    const std::size_t length = std::min<std::size_t>(take_number(input, 1), input.size());
    apdu.data.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
    input = input.subspan(length);
    if (take_number(input, 1) & 1) {
        apdu.le = static_cast<std::uint8_t>(take_number(input, 1));
    }
    with_connection(input,
                    [&](pcsc::SharedConnection& connection) { mykad::transmit(connection, apdu); });
    fuzz::require(fake_pcsc_report().transmits <= 3, "more than one follow-up of each kind");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    pcsc::startup_check(TAVRIN_FAKE_PCSC);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    switch (take_number(input, 1) % 5) {
        case 0:
            read_card(input, SCARD_S_SUCCESS);
            break;
        case 1: {
            const LONG refusal = CONNECT_ERRORS[take_number(input, 1) % CONNECT_ERRORS.size()];
            read_card(input, refusal);
            break;
        }
        case 2:
            with_connection(
                input, [](pcsc::SharedConnection& connection) { mykad::select_jpn(connection); });
            break;
        case 3:
            read_file(input);
            break;
        case 4:
            transmit_apdu(input);
            break;
    }
    const FakePcscReport report = fake_pcsc_report();
    fuzz::require(report.open_contexts == 0 && report.open_cards == 0,
                  "a PC/SC context or card handle left open");
    fuzz::require(report.open_transactions == 0, "a card left locked in a transaction");
    fuzz::require(report.stale_handles == 0, "a PC/SC handle used after it was closed");
    return 0;
}
