#pragma once
// Why a read failed, on its own: the failure (MyKadError.h) carries it, and the catalogue of what
// front ends say about it (CauseTexts.h) is keyed by it, without either needing the other.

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

}  // namespace mykad
