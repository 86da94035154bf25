#pragma once
// The PC/SC layer's one error value: a PC/SC result code with the library's text for it.
//
//   error_from_code(code)   the only way to make one
//   Error::kind()           what the code means to a caller that has to react to it

#include <string>

namespace pcsc {

/// What a PC/SC failure means to a caller, without the platform's codes.
enum class ErrorKind {
    NoService,         // the service is not running or not reachable
    Transport,         // the link to the service broke (it went away during a call)
    NoReaders,         // the service has no readers
    UnknownReader,     // no reader of that name
    NoCard,            // no card in the reader, or it was taken out
    SharingViolation,  // another program holds the card
    Cancelled,         // SCardCancel ended the call
    Timeout,           // the call's own timeout passed
    Other,
};

struct Error {
    long code = 0;
    std::string text;

    ErrorKind kind() const;
    bool operator==(const Error&) const = default;
};

/// The error for a PC/SC result code, with the library's message text for it, or with `text`
/// when the layer found the fault itself and names it better than the code's own text does.
Error error_from_code(long code, std::string text = {});

}  // namespace pcsc
