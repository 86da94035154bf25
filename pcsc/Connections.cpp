// The RAII owners of PC/SC contexts and card handles.

#include "pcsc/Connections.h"

#include <string>
#include <utility>

#include "pcsc/Library.h"
#include "pcsc/ReaderNames.h"

namespace pcsc {

namespace {

// Large enough for any answer a reader can give, extended APDUs included.
constexpr DWORD RECEIVE_CAPACITY = 65538;

SCARDCONTEXT raw_context(Handle context) {
    return static_cast<SCARDCONTEXT>(context);
}

SCARDHANDLE raw_card(Handle card) {
    return static_cast<SCARDHANDLE>(card);
}

/// Nothing on success, else the error for the code.
Result<void> outcome_of(LONG code) {
    if (code == SCARD_S_SUCCESS) {
        return {};
    }
    return fail(error_from_code(code));
}

// Built by the layer itself without asking the library, with a text that says more than the code's
// own "Invalid handle."
Error closed_connection() {
    return error_from_code(SCARD_E_INVALID_HANDLE, "The connection is closed.");
}

}  // namespace

// Serves as the template argument of Context's OwnedHandle, so the signature has to stay one that
// OwnedHandle accepts.
Result<void> release_context(Handle context) {
    return outcome_of(library().release_context(raw_context(context)));
}

// SCARD_LEAVE_CARD neither resets nor powers down the card. Both SharedConnection and DirectHandle
// let their card handle go through this call.
Result<void> disconnect_leaving_card(Handle card) {
    return outcome_of(library().disconnect(raw_card(card), SCARD_LEAVE_CARD));
}

Result<void> end_transaction(Handle card) {
    return outcome_of(library().end_transaction(raw_card(card), SCARD_LEAVE_CARD));
}

// The handle goes into its owner before the code is looked at, so both ways out of the function
// leave the release to Context.
Result<Context> Context::establish() {
    SCARDCONTEXT established = 0;
    const LONG code = library().establish_context(SCARD_SCOPE_USER, nullptr, nullptr, &established);
    // A context the library hands back beside a failure is released all the same.
    Context context(static_cast<Handle>(established));
    if (code != SCARD_S_SUCCESS) {
        return fail(error_from_code(code));
    }
    return context;
}

// A service without readers is a normal answer here: that one code becomes an empty list, and any
// other failure stays an error. Callers can therefore tell "none plugged in" from "could not ask".
Result<std::vector<Reader>> Context::list_readers() const {
    std::vector<std::string> names;
    const LONG code = fetch_reader_names(raw_context(context_.get()), names);
    if (code == SCARD_E_NO_READERS_AVAILABLE) {
        return std::vector<Reader>{};
    }
    if (code != SCARD_S_SUCCESS) {
        return fail(error_from_code(code));
    }
    std::vector<Reader> readers;
    readers.reserve(names.size());
    for (std::string& name : names) {
        readers.push_back(Reader{std::move(name)});
    }
    return readers;
}

// SCARD_STATE_UNAWARE says the caller knows no earlier state, and the zero timeout forbids
// waiting, so the call reports the present state instead of waiting for a change. The answer can
// be out of date as soon as it is returned.
Result<CardUse> Context::card_use(const Reader& reader) const {
    ReaderState state{};
    state.szReader = reader.str().c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const LONG code = library().get_status_change(raw_context(context_.get()), 0, &state, 1);
    if (code != SCARD_S_SUCCESS) {
        return fail(error_from_code(code));
    }
    // Either bit is enough for Held: a shared connection sets SCARD_STATE_INUSE, an exclusive one
    // SCARD_STATE_EXCLUSIVE.
    return (state.dwEventState & (SCARD_STATE_INUSE | SCARD_STATE_EXCLUSIVE)) != 0 ? CardUse::Held
                                                                                   : CardUse::Free;
}

// The context is taken by value: on failure it is released when the parameter is destroyed, on
// success it moves into the connection. Callers must not go on using the context they moved in.
Result<SharedConnection> SharedConnection::open(Context context, const Reader& reader,
                                                ProtocolPreference preference) {
    // PC/SC has no protocol-less shared connect: "no preference" is any protocol the card offers.
    const DWORD protocols = preference == ProtocolPreference::T0T1
                                ? DWORD{SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1}
                                : DWORD{SCARD_PROTOCOL_ANY};
    SCARDHANDLE card = 0;
    DWORD active = 0;
    const LONG code = library().connect(raw_context(context.get()), reader.str().c_str(),
                                        SCARD_SHARE_SHARED, protocols, &card, &active);
    if (code != SCARD_S_SUCCESS) {
        return fail(error_from_code(code));
    }
    return SharedConnection(std::move(context), static_cast<Handle>(card), active);
}

SharedConnection::SharedConnection(Context context, Handle card, unsigned long protocol)
    : context_(std::move(context)), card_(card), protocol_(protocol) {}

SharedConnection& SharedConnection::operator=(SharedConnection&& other) noexcept {
    // Without this test, assigning a connection to itself would disconnect the card it is meant to
    // keep.
    if (this != &other) {
        // A refused disconnect is dropped, since an assignment has no result to carry it. Call
        // disconnect() first where the refusal matters.
        static_cast<void>(disconnect());
        context_ = std::move(other.context_);
        card_ = std::move(other.card_);
        protocol_ = other.protocol_;
        receive_buffer_ = std::move(other.receive_buffer_);
    }
    return *this;
}

// The size is tested before encoding because encode() answers oversized data with an empty span,
// which would otherwise go out as an empty command. With 256 data bytes the error names that
// number and the card sees nothing.
Result<Response> SharedConnection::transmit(const Apdu& apdu) {
    if (!apdu.encodable()) {
        return fail(error_from_code(SCARD_E_INVALID_PARAMETER,
                                    "A short APDU carries at most 255 data bytes, not " +
                                        std::to_string(apdu.data.size()) + "."));
    }
    std::array<std::uint8_t, Apdu::MAX_ENCODED> buffer;
    // The encoded span points into the local buffer, which lives until the inner transmit returns.
    return transmit(apdu.encode(buffer));
}

Result<Response> SharedConnection::transmit(std::span<const std::uint8_t> apdu) {
    // A zero card handle stands for a closed connection, which is answered here without a call to
    // the library.
    if (card_.get() == 0) {
        return fail(closed_connection());
    }
    const Library& lib = library();
    // The protocol header has to match the protocol agreed at connect time; a value that is
    // neither T0 nor T1 falls back to the raw one.
    const SCARD_IO_REQUEST* pci = protocol_ == SCARD_PROTOCOL_T1   ? lib.pci_t1
                                  : protocol_ == SCARD_PROTOCOL_T0 ? lib.pci_t0
                                                                   : lib.pci_raw;
    if (!receive_buffer_) {
        receive_buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(RECEIVE_CAPACITY);
    }
    // Goes in as the room available and comes back as the length received, so it must be set anew
    // for every call.
    DWORD received = RECEIVE_CAPACITY;
    const LONG code =
        lib.transmit(raw_card(card_.get()), pci, apdu.data(), static_cast<DWORD>(apdu.size()),
                     nullptr, receive_buffer_.get(), &received);
    if (code != SCARD_S_SUCCESS) {
        return fail(error_from_code(code));
    }
    // The lower bound also protects the subtraction below: DWORD is unsigned, so received - 2
    // would wrap to a huge length for an answer of 0 or 1 bytes.
    if (received < 2 || received > RECEIVE_CAPACITY) {
        return fail(error_from_code(
            SCARD_F_UNKNOWN_ERROR,
            "The card's answer of " + std::to_string(received) + " byte(s) has no status words."));
    }
    Response response;
    // The last two bytes are the status words: 01 02 90 00 gives data 01 02, sw1 0x90 and sw2
    // 0x00, and a bare 90 00 gives empty data. The data is copied because the next transmit
    // overwrites the buffer.
    response.data.assign(receive_buffer_.get(), receive_buffer_.get() + (received - 2));
    response.sw1 = receive_buffer_[received - 2];
    response.sw2 = receive_buffer_[received - 1];
    return response;
}

// The card goes before the context it was opened on. Only the card's outcome is returned; a
// refused context release is dropped.
Result<void> SharedConnection::disconnect() {
    Result<void> disconnected = card_.reset();
    static_cast<void>(context_.close());
    return disconnected;
}

}  // namespace pcsc
