/*
 * Turns PC/SC result codes into Error values and sorts them into the kinds a caller can react to.
 * An Error stores just its code and text; kind() looks the code up in a table on each call.
 */
#include "pcsc/Error.h"

#include <algorithm>
#include <array>
#include <utility>

#include "pcsc/Library.h"

namespace pcsc {

namespace {

struct CodeKind {
    LONG code;
    ErrorKind kind;
};

// Windows defines the codes as DWORD, pcsc-lite as LONG: the casts make one table serve both.
constexpr std::array CODE_KINDS = {
    CodeKind{static_cast<LONG>(SCARD_E_NO_SERVICE), ErrorKind::NoService},
    CodeKind{static_cast<LONG>(SCARD_E_SERVICE_STOPPED), ErrorKind::NoService},
    CodeKind{static_cast<LONG>(SCARD_F_COMM_ERROR), ErrorKind::Transport},
    CodeKind{static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE), ErrorKind::NoReaders},
    CodeKind{static_cast<LONG>(SCARD_E_UNKNOWN_READER), ErrorKind::UnknownReader},
    CodeKind{static_cast<LONG>(SCARD_E_READER_UNAVAILABLE), ErrorKind::UnknownReader},
    CodeKind{static_cast<LONG>(SCARD_E_NO_SMARTCARD), ErrorKind::NoCard},
    CodeKind{static_cast<LONG>(SCARD_W_REMOVED_CARD), ErrorKind::NoCard},
    CodeKind{static_cast<LONG>(SCARD_E_SHARING_VIOLATION), ErrorKind::SharingViolation},
    CodeKind{static_cast<LONG>(SCARD_E_CANCELLED), ErrorKind::Cancelled},
    CodeKind{static_cast<LONG>(SCARD_E_TIMEOUT), ErrorKind::Timeout},
};

}  // namespace

// Several codes may share a kind: a missing card and a removed one both give NoCard. A code
// without a table row, success included, gives Other.
ErrorKind Error::kind() const {
    const auto* found =
        std::find_if(CODE_KINDS.begin(), CODE_KINDS.end(),
                     [&](const CodeKind& entry) { return entry.code == static_cast<LONG>(code); });
    return found != CODE_KINDS.end() ? found->kind : ErrorKind::Other;
}

// A text passed in wins; an empty one is replaced by error_text's wording for the code.
Error error_from_code(long code, std::string text) {
    if (text.empty()) {
        text = error_text(static_cast<LONG>(code));
    }
    return Error{code, std::move(text)};
}

}  // namespace pcsc
