// The RAII owners of PC/SC contexts and card handles.

#include <utility>

#include "pcsc/API.h"
#include "pcsc/Library.h"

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

/// No error on success, else the error for the code.
std::optional<Error> failure_of(LONG code) {
    if (code == SCARD_S_SUCCESS) {
        return std::nullopt;
    }
    return error_from_code(code);
}

}  // namespace

Context::~Context() {
    close();
}

Context::Context(Context&& other) noexcept : context_(std::exchange(other.context_, 0)) {}

Context& Context::operator=(Context&& other) noexcept {
    if (this != &other) {
        close();
        context_ = std::exchange(other.context_, 0);
    }
    return *this;
}

std::optional<Error> Context::close() {
    if (context_ == 0) {
        return std::nullopt;
    }
    return failure_of(library().release_context(raw_context(std::exchange(context_, 0))));
}

std::variant<SharedConnection, Error> SharedConnection::open(const std::string& reader_name,
                                                             ProtocolPreference preference) {
    const Library& lib = library();
    SCARDCONTEXT established = 0;
    LONG code = lib.establish_context(SCARD_SCOPE_USER, nullptr, nullptr, &established);
    Context context(code == SCARD_S_SUCCESS ? static_cast<Handle>(established) : 0);
    if (code != SCARD_S_SUCCESS) {
        return error_from_code(code);
    }
    // PC/SC has no protocol-less shared connect: "no preference" is any protocol the card offers.
    DWORD protocols = preference == ProtocolPreference::T0T1
                          ? DWORD{SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1}
                          : DWORD{SCARD_PROTOCOL_ANY};
    SCARDHANDLE card = 0;
    DWORD active = 0;
    code = lib.connect(raw_context(context.get()), reader_name.c_str(), SCARD_SHARE_SHARED,
                       protocols, &card, &active);
    if (code != SCARD_S_SUCCESS) {
        return error_from_code(code);
    }
    return SharedConnection(std::move(context), static_cast<Handle>(card), active);
}

SharedConnection::SharedConnection(Context context, Handle card, unsigned long protocol)
    : context_(std::move(context)), card_(card), protocol_(protocol) {}

SharedConnection::~SharedConnection() {
    disconnect();
}

SharedConnection::SharedConnection(SharedConnection&& other) noexcept
    : context_(std::move(other.context_)),
      card_(std::exchange(other.card_, 0)),
      protocol_(other.protocol_),
      receive_buffer_(std::move(other.receive_buffer_)) {}

SharedConnection& SharedConnection::operator=(SharedConnection&& other) noexcept {
    if (this != &other) {
        disconnect();
        context_ = std::move(other.context_);
        card_ = std::exchange(other.card_, 0);
        protocol_ = other.protocol_;
        receive_buffer_ = std::move(other.receive_buffer_);
    }
    return *this;
}

std::variant<Response, Error> SharedConnection::transmit(const Bytes& apdu) {
    if (card_ == 0) {
        return error_from_code(SCARD_E_INVALID_HANDLE, "The connection is closed.");
    }
    const Library& lib = library();
    const SCARD_IO_REQUEST* pci = protocol_ == SCARD_PROTOCOL_T1   ? lib.pci_t1
                                  : protocol_ == SCARD_PROTOCOL_T0 ? lib.pci_t0
                                                                   : lib.pci_raw;
    receive_buffer_.resize(RECEIVE_CAPACITY);
    DWORD received = RECEIVE_CAPACITY;
    LONG code = lib.transmit(raw_card(card_), pci, apdu.data(), static_cast<DWORD>(apdu.size()),
                             nullptr, receive_buffer_.data(), &received);
    if (code != SCARD_S_SUCCESS) {
        return error_from_code(code);
    }
    if (received < 2 || received > RECEIVE_CAPACITY) {
        return error_from_code(
            SCARD_F_UNKNOWN_ERROR,
            "The card's answer of " + std::to_string(received) + " byte(s) has no status words.");
    }
    Response response;
    response.data.assign(receive_buffer_.begin(), receive_buffer_.begin() + (received - 2));
    response.sw1 = receive_buffer_[received - 2];
    response.sw2 = receive_buffer_[received - 1];
    return response;
}

std::optional<Error> SharedConnection::begin_transaction() {
    if (card_ == 0) {
        return error_from_code(SCARD_E_INVALID_HANDLE, "The connection is closed.");
    }
    return failure_of(library().begin_transaction(raw_card(card_)));
}

std::optional<Error> SharedConnection::end_transaction() {
    if (card_ == 0) {
        return error_from_code(SCARD_E_INVALID_HANDLE, "The connection is closed.");
    }
    return failure_of(library().end_transaction(raw_card(card_), SCARD_LEAVE_CARD));
}

std::optional<Error> SharedConnection::disconnect() {
    LONG code = SCARD_S_SUCCESS;
    if (card_ != 0) {
        code = library().disconnect(raw_card(std::exchange(card_, 0)), SCARD_LEAVE_CARD);
    }
    context_.close();
    return failure_of(code);
}

DirectHandle::~DirectHandle() {
    close();
}

DirectHandle::DirectHandle(DirectHandle&& other) noexcept : card_(std::exchange(other.card_, 0)) {}

DirectHandle& DirectHandle::operator=(DirectHandle&& other) noexcept {
    if (this != &other) {
        close();
        card_ = std::exchange(other.card_, 0);
    }
    return *this;
}

std::optional<Error> DirectHandle::close() {
    if (card_ == 0) {
        return std::nullopt;
    }
    return failure_of(library().disconnect(raw_card(std::exchange(card_, 0)), SCARD_LEAVE_CARD));
}

}  // namespace pcsc
