/*
 * Asks PC/SC which readers it lists now and checks that answer against what a test expects. Every
 * call opens and releases its own context, so nothing is cached and callers can poll.
 * readers_listed() builds on listed_readers(), where nullopt means no usable answer and an empty
 * vector means no readers.
 */
#include "sim/Readers.h"

#include <algorithm>
#include <cstring>

#include "pcsc/Platform.h"

namespace sim {

std::optional<std::vector<std::string>> listed_readers() {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    DWORD length = SCARD_AUTOALLOCATE;
    LPSTR buffer = nullptr;
    const LONG rv = SCardListReaders(context, nullptr, reinterpret_cast<LPSTR>(&buffer), &length);
    if (rv == SCARD_S_SUCCESS) {
        // The buffer holds names ending in NUL, closed by an empty one: "A\0B\0\0" gives A, then
        // B.
        for (const char* name = buffer; *name != '\0'; name += std::strlen(name) + 1) {
            names.emplace_back(name);
        }
        SCardFreeMemory(context, buffer);
    }
    SCardReleaseContext(context);
    // Having no readers is a valid answer, so it yields the empty list.
    if (rv != SCARD_S_SUCCESS && rv != SCARD_E_NO_READERS_AVAILABLE) {
        return std::nullopt;
    }
    return names;
}

bool readers_listed(Readers readers) {
    const auto names = listed_readers();
    if (!names) {
        return false;
    }
    if (readers == Readers::None) {
        return true;
    }
    const auto has = [&](const char* name) {
        return std::find(names->begin(), names->end(), name) != names->end();
    };
    return has(READER_0) && has(READER_1);
}

}  // namespace sim
