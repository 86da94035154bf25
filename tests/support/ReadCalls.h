#pragma once
// The PC/SC calls of one whole read (every file and the photo of the demo card), as the call-log
// library (PcscCallLog.cpp) counts them by name: each is a round trip to the service, so the
// read lists the readers once, asks once whether another connection holds the card (one that
// none holds is opened without a thread), and connects on that same context.

#include <map>
#include <string>

namespace testing_support {

inline const std::map<std::string, int> ONE_READ_CALLS{
    {"SCardEstablishContext", 1}, {"SCardListReaders", 1},    {"SCardGetStatusChange", 1},
    {"SCardConnect", 1},          {"SCardBeginTransaction", 1}, {"SCardTransmit", 67},
    {"SCardEndTransaction", 1},   {"SCardDisconnect", 1},       {"SCardReleaseContext", 1}};

}  // namespace testing_support
