// The fake PC/SC library of fake_pcsc.h. It exports the entry points the PC/SC layer resolves
// (pcsc/Library.cpp) with pcsc-lite's signatures, taken from its headers.
//
// Its state is process-wide because the interface it stands in for is: a C library whose handles
// are plain numbers. Fuzz targets run one input at a time, and one call at a time: the card
// session makes its connect on a thread of its own, but waits for it before going on.

#include "tests/fuzz/fake_pcsc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

namespace {

// The reader list as PC/SC hands it out: names ended by NUL, the list by one more.
constexpr std::string_view READER_LIST{FAKE_PCSC_READER, sizeof FAKE_PCSC_READER};
static_assert(READER_LIST.back() == '\0');

struct FakeCard {
    std::vector<std::uint8_t> script;
    std::size_t position = 0;
    LONG connect_result = SCARD_S_SUCCESS;
    std::size_t sends_after_removal = 0;
};

struct FakeLibrary {
    FakeCard card;
    FakePcscReport report{};
    std::set<SCARDCONTEXT> contexts;
    std::set<SCARDHANDLE> cards;
    std::set<SCARDHANDLE> transactions;  // cards in a transaction
    // Handles count up and are never reused, so a handle used after its close is always caught.
    SCARDCONTEXT next_context = 0x1000;
    SCARDHANDLE next_card = 0x2000;
};

FakeLibrary& fake() {
    static FakeLibrary library;
    return library;
}

/// Closes `handle` in `open`; false (and counted) when it was not open.
template <typename Handle>
bool close_handle(std::set<Handle>& open, Handle handle) {
    if (open.erase(handle) == 0) {
        ++fake().report.stale_handles;
        return false;
    }
    return true;
}

template <typename Handle>
bool is_open(const std::set<Handle>& open, Handle handle) {
    if (!open.contains(handle)) {
        ++fake().report.stale_handles;
        return false;
    }
    return true;
}

void update_open_counts() {
    fake().report.open_contexts = fake().contexts.size();
    fake().report.open_cards = fake().cards.size();
    fake().report.open_transactions = fake().transactions.size();
}

bool card_removed() {
    return fake().card.position >= fake().card.script.size();
}

}  // namespace

extern "C" {

const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};

void fake_pcsc_insert(const std::uint8_t* script, std::size_t size, LONG connect_result) {
    FakeLibrary& library = fake();
    library.card = FakeCard{{script, script + size}, 0, connect_result, 0};
    library.report = FakePcscReport{};
    update_open_counts();
}

FakePcscReport fake_pcsc_report() {
    update_open_counts();
    return fake().report;
}

LONG SCardEstablishContext(DWORD /*scope*/, LPCVOID /*reserved1*/, LPCVOID /*reserved2*/,
                           LPSCARDCONTEXT context) {
    if (context == nullptr) {
        return SCARD_E_INVALID_PARAMETER;
    }
    *context = fake().next_context++;
    fake().contexts.insert(*context);
    return SCARD_S_SUCCESS;
}

LONG SCardReleaseContext(SCARDCONTEXT context) {
    return close_handle(fake().contexts, context) ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG SCardListReaders(SCARDCONTEXT context, LPCSTR /*groups*/, LPSTR readers, LPDWORD length) {
    if (!is_open(fake().contexts, context)) {
        return SCARD_E_INVALID_HANDLE;
    }
    if (length == nullptr) {
        return SCARD_E_INVALID_PARAMETER;
    }
    const DWORD needed = READER_LIST.size();
    if (readers == nullptr) {
        *length = needed;
        return SCARD_S_SUCCESS;
    }
    if (*length < needed) {
        *length = needed;
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    std::memcpy(readers, READER_LIST.data(), needed);
    *length = needed;
    return SCARD_S_SUCCESS;
}

LONG SCardConnect(SCARDCONTEXT context, LPCSTR reader, DWORD share_mode, DWORD protocols,
                  LPSCARDHANDLE card, LPDWORD active_protocol) {
    if (!is_open(fake().contexts, context)) {
        return SCARD_E_INVALID_HANDLE;
    }
    if (reader == nullptr || card == nullptr || active_protocol == nullptr) {
        return SCARD_E_INVALID_PARAMETER;
    }
    if (std::string_view(reader) != FAKE_PCSC_READER) {
        return SCARD_E_UNKNOWN_READER;
    }
    if (fake().card.connect_result != SCARD_S_SUCCESS) {
        return fake().card.connect_result;
    }
    // A MyKad speaks T=0; a direct connection has no protocol at all.
    if (share_mode == SCARD_SHARE_DIRECT) {
        *active_protocol = SCARD_PROTOCOL_UNDEFINED;
    } else if ((protocols & SCARD_PROTOCOL_T0) != 0) {
        *active_protocol = SCARD_PROTOCOL_T0;
    } else if ((protocols & SCARD_PROTOCOL_T1) != 0) {
        *active_protocol = SCARD_PROTOCOL_T1;
    } else {
        return SCARD_E_PROTO_MISMATCH;
    }
    *card = fake().next_card++;
    fake().cards.insert(*card);
    return SCARD_S_SUCCESS;
}

LONG SCardDisconnect(SCARDHANDLE card, DWORD /*disposition*/) {
    // As in pcscd, a disconnect ends the handle's transaction.
    fake().transactions.erase(card);
    return close_handle(fake().cards, card) ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG SCardBeginTransaction(SCARDHANDLE card) {
    if (!is_open(fake().cards, card)) {
        return SCARD_E_INVALID_HANDLE;
    }
    if (card_removed()) {
        return SCARD_W_REMOVED_CARD;
    }
    fake().transactions.insert(card);
    return SCARD_S_SUCCESS;
}

LONG SCardEndTransaction(SCARDHANDLE card, DWORD /*disposition*/) {
    if (!is_open(fake().cards, card)) {
        return SCARD_E_INVALID_HANDLE;
    }
    if (fake().transactions.erase(card) == 0) {
        return SCARD_E_NOT_TRANSACTED;
    }
    // The lock is gone either way; a pulled card is still reported, as pcscd does.
    return card_removed() ? SCARD_W_REMOVED_CARD : SCARD_S_SUCCESS;
}

LONG SCardGetStatusChange(SCARDCONTEXT context, DWORD /*timeout*/, SCARD_READERSTATE* states,
                          DWORD count) {
    if (!is_open(fake().contexts, context)) {
        return SCARD_E_INVALID_HANDLE;
    }
    if (states == nullptr && count > 0) {
        return SCARD_E_INVALID_PARAMETER;
    }
    // Nothing ever changes in the one reader: each state is reported as it stands, and a caller
    // that already knows it waits for its timeout, which is over at once.
    bool changed = false;
    for (DWORD i = 0; i < count; ++i) {
        SCARD_READERSTATE& state = states[i];
        DWORD now = SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE;
        if (std::string_view(state.szReader) == FAKE_PCSC_READER) {
            now = fake().card.connect_result == SCARD_E_NO_SMARTCARD || card_removed()
                      ? SCARD_STATE_EMPTY
                      : SCARD_STATE_PRESENT;
        } else if (std::string_view(state.szReader) == "\\\\?PnP?\\Notification") {
            now = state.dwCurrentState & ~SCARD_STATE_CHANGED;
        }
        if ((state.dwCurrentState & ~SCARD_STATE_CHANGED) != now) {
            now |= SCARD_STATE_CHANGED;
            changed = true;
        }
        state.dwEventState = now;
        state.cbAtr = 0;
    }
    return changed ? SCARD_S_SUCCESS : SCARD_E_TIMEOUT;
}

LONG SCardCancel(SCARDCONTEXT context) {
    return is_open(fake().contexts, context) ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST* send_pci, LPCBYTE send,
                   DWORD send_length, SCARD_IO_REQUEST* /*receive_pci*/, LPBYTE receive,
                   LPDWORD receive_length) {
    if (!is_open(fake().cards, card)) {
        return SCARD_E_INVALID_HANDLE;
    }
    if (send_pci == nullptr || receive_length == nullptr || (send == nullptr && send_length > 0)) {
        return SCARD_E_INVALID_PARAMETER;
    }
    if (send_length > MAX_BUFFER_SIZE_EXTENDED) {
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    FakeCard& script_card = fake().card;
    ++fake().report.transmits;
    if (script_card.position >= script_card.script.size()) {
        if (++script_card.sends_after_removal > FAKE_PCSC_SENDS_AFTER_REMOVAL) {
            std::fprintf(stderr,
                         "fake PC/SC: %zu APDUs sent to a card that was removed: a loop that "
                         "does not end\n",
                         script_card.sends_after_removal);
            std::abort();
        }
        return SCARD_W_REMOVED_CARD;
    }
    const std::size_t declared = script_card.script[script_card.position++];
    const std::size_t size = std::min(declared, script_card.script.size() - script_card.position);
    const auto answer =
        script_card.script.begin() + static_cast<std::ptrdiff_t>(script_card.position);
    script_card.position += size;
    if (*receive_length < size || (receive == nullptr && size > 0)) {
        *receive_length = size;
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    std::copy_n(answer, size, receive);
    *receive_length = size;
    return SCARD_S_SUCCESS;
}

LONG SCardControl(SCARDHANDLE card, DWORD /*code*/, LPCVOID /*send*/, DWORD /*send_length*/,
                  LPVOID /*receive*/, DWORD /*receive_length*/, LPDWORD returned) {
    if (!is_open(fake().cards, card)) {
        return SCARD_E_INVALID_HANDLE;
    }
    if (returned != nullptr) {
        *returned = 0;
    }
    return SCARD_E_UNSUPPORTED_FEATURE;
}

const char* pcsc_stringify_error(LONG code) {
    switch (code) {
        case SCARD_S_SUCCESS:
            return "Command successful.";
        case SCARD_W_REMOVED_CARD:
            return "Card was removed.";
        case SCARD_E_NO_SMARTCARD:
            return "No smart card inserted.";
        case SCARD_E_INVALID_HANDLE:
            return "Invalid handle.";
        case SCARD_E_INVALID_PARAMETER:
            return "Invalid parameter given.";
        case SCARD_E_INSUFFICIENT_BUFFER:
            return "Insufficient buffer.";
        case SCARD_E_UNKNOWN_READER:
            return "Unknown reader specified.";
        case SCARD_E_PROTO_MISMATCH:
            return "Card protocol mismatch.";
        case SCARD_E_SHARING_VIOLATION:
            return "Sharing violation.";
        case SCARD_W_UNRESPONSIVE_CARD:
            return "Card is unresponsive.";
        case SCARD_E_UNSUPPORTED_FEATURE:
            return "Feature not supported.";
        case SCARD_E_NOT_TRANSACTED:
            return "Transaction failed.";
        case SCARD_E_TIMEOUT:
            return "Command timeout.";
        default:
            return "Unknown error.";
    }
}

}  // extern "C"
