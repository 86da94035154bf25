// The RAII owners of PC/SC contexts and card handles.

#include <utility>

#include "pcsc/API.h"
#include "pcsc/Library.h"

namespace pcsc {

namespace {

// Large enough for any answer a reader can give, extended APDUs included.
constexpr DWORD RECEIVE_CAPACITY = 65538;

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

LONG Context::close() {
    if (context_ == 0) {
        return SCARD_S_SUCCESS;
    }
    return library().release_context(std::exchange(context_, 0));
}

std::variant<SharedConnection, LONG> SharedConnection::open(const std::string& reader_name,
                                                            ProtocolPreference preference) {
    const Library& lib = library();
    SCARDCONTEXT raw_context = 0;
    LONG code = lib.establish_context(SCARD_SCOPE_USER, nullptr, nullptr, &raw_context);
    Context context(code == SCARD_S_SUCCESS ? raw_context : 0);
    if (code != SCARD_S_SUCCESS) {
        return code;
    }
    // PC/SC has no protocol-less shared connect: "no preference" is any protocol the card offers.
    DWORD protocols = preference == ProtocolPreference::T0T1
                          ? DWORD{SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1}
                          : DWORD{SCARD_PROTOCOL_ANY};
    SCARDHANDLE card = 0;
    DWORD active = 0;
    code = lib.connect(context.get(), reader_name.c_str(), SCARD_SHARE_SHARED, protocols, &card,
                       &active);
    if (code != SCARD_S_SUCCESS) {
        return code;
    }
    return SharedConnection(std::move(context), card, active);
}

SharedConnection::SharedConnection(Context context, SCARDHANDLE card, DWORD protocol)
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

std::variant<CardResponse, std::string> SharedConnection::transmit(const Bytes& apdu) {
    if (card_ == 0) {
        return std::string("The connection is closed.");
    }
    const Library& lib = library();
    const SCARD_IO_REQUEST* pci = protocol_ == SCARD_PROTOCOL_T1   ? lib.pci_t1
                                  : protocol_ == SCARD_PROTOCOL_T0 ? lib.pci_t0
                                                                   : lib.pci_raw;
    receive_buffer_.resize(RECEIVE_CAPACITY);
    DWORD received = RECEIVE_CAPACITY;
    LONG code = lib.transmit(card_, pci, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr,
                             receive_buffer_.data(), &received);
    if (code != SCARD_S_SUCCESS) {
        return error_text(code);
    }
    if (received < 2 || received > RECEIVE_CAPACITY) {
        return "The card's answer of " + std::to_string(received) + " byte(s) has no status words.";
    }
    CardResponse response;
    response.data.assign(receive_buffer_.begin(), receive_buffer_.begin() + (received - 2));
    response.sw1 = receive_buffer_[received - 2];
    response.sw2 = receive_buffer_[received - 1];
    return response;
}

std::optional<std::string> SharedConnection::disconnect() {
    LONG code = SCARD_S_SUCCESS;
    if (card_ != 0) {
        code = library().disconnect(std::exchange(card_, 0), SCARD_LEAVE_CARD);
    }
    context_.close();
    if (code != SCARD_S_SUCCESS) {
        return error_text(code);
    }
    return std::nullopt;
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

LONG DirectHandle::close() {
    if (card_ == 0) {
        return SCARD_S_SUCCESS;
    }
    return library().disconnect(std::exchange(card_, 0), SCARD_LEAVE_CARD);
}

}  // namespace pcsc
