#pragma once

#include <stdexcept>
#include <string>

namespace mykad {

/// Why a read failed, where the card layer knows it: front ends add hints by it and the bridge
/// picks its answer codes by it. The message stays the one of the situation.
enum class Cause {
    Card,                // the card or the APDU sequence failed
    NoReaders,           // the service lists no reader
    ReaderNotFound,      // no reader of the name asked for
    NoCard,              // no card in the reader, or it was taken out
    CardBusy,            // another program holds the card
    ServiceUnavailable,  // the PC/SC service is not running or not reachable
    LostContact,         // the link to the service broke during the read
};

/// The card layer's one failure: a message the window shows word for word and the command-line
/// tool behind "Error: ", with its cause.
class MyKadError : public std::runtime_error {
  public:
    explicit MyKadError(const std::string& message, Cause cause = Cause::Card)
        : std::runtime_error(message), cause_(cause) {}

    Cause cause() const noexcept { return cause_; }

  private:
    Cause cause_;
};

}  // namespace mykad
