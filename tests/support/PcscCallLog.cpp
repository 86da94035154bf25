// A stand-in for libpcsclite.so.1 that writes the name of every PC/SC call to a log, then makes
// the call in the real library. A test puts its folder first in LD_LIBRARY_PATH and names the
// log in TAVRIN_PCSC_CALL_LOG, and so sees which calls a program makes while it idles.
//
// Each name is written as the call starts, so a call that blocks shows up at once. With
// TAVRIN_PCSC_CALL_LOG_THREADS=1 each name is followed by a tab and the calling thread's id, so
// a test can tell a program's background watch from the work it asked for.
// TAVRIN_PCSC_LIST_GREW makes the service's reader list seem to grow once (see SCardListReaders).

#include <PCSC/pcsclite.h>
#include <PCSC/winscard.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void* real_library() {
    static void* const handle = dlopen(REAL_PCSC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::abort();
    }
    return handle;
}

void* real_symbol(const char* name) {
    void* symbol = dlsym(real_library(), name);
    if (symbol == nullptr) {
        std::abort();
    }
    return symbol;
}

void note(const char* name) {
    static const int log = [] {
        const char* path = std::getenv("TAVRIN_PCSC_CALL_LOG");
        return path == nullptr ? -1 : open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }();
    static const bool threads = [] {
        const char* wanted = std::getenv("TAVRIN_PCSC_CALL_LOG_THREADS");
        return wanted != nullptr && std::strcmp(wanted, "1") == 0;
    }();
    if (log >= 0) {
        std::string line = name;
        if (threads) {
            line += "\t" + std::to_string(gettid());
        }
        line += "\n";
        // One write with O_APPEND keeps lines of several threads whole.
        [[maybe_unused]] const ssize_t written = write(log, line.data(), line.size());
    }
}

}  // namespace

#define FORWARD(name, params, args)                                                     \
    LONG name params {                                                                  \
        static const auto real = reinterpret_cast<decltype(&name)>(real_symbol(#name)); \
        note(#name);                                                                    \
        return real args;                                                               \
    }

extern "C" {

const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};

const char* pcsc_stringify_error(const LONG code) {
    static const auto real =
        reinterpret_cast<decltype(&pcsc_stringify_error)>(real_symbol("pcsc_stringify_error"));
    return real(code);
}

FORWARD(SCardEstablishContext, (DWORD scope, LPCVOID r1, LPCVOID r2, LPSCARDCONTEXT context),
        (scope, r1, r2, context))
FORWARD(SCardReleaseContext, (SCARDCONTEXT context), (context))
FORWARD(SCardIsValidContext, (SCARDCONTEXT context), (context))
FORWARD(SCardConnect,
        (SCARDCONTEXT context, LPCSTR reader, DWORD share, DWORD protocols, LPSCARDHANDLE card,
         LPDWORD active),
        (context, reader, share, protocols, card, active))
FORWARD(SCardReconnect,
        (SCARDHANDLE card, DWORD share, DWORD protocols, DWORD initialization, LPDWORD active),
        (card, share, protocols, initialization, active))
FORWARD(SCardDisconnect, (SCARDHANDLE card, DWORD disposition), (card, disposition))
FORWARD(SCardBeginTransaction, (SCARDHANDLE card), (card))
FORWARD(SCardEndTransaction, (SCARDHANDLE card, DWORD disposition), (card, disposition))
FORWARD(SCardStatus,
        (SCARDHANDLE card, LPSTR name, LPDWORD name_length, LPDWORD state, LPDWORD protocol,
         LPBYTE atr, LPDWORD atr_length),
        (card, name, name_length, state, protocol, atr, atr_length))
FORWARD(SCardGetStatusChange,
        (SCARDCONTEXT context, DWORD timeout, SCARD_READERSTATE* states, DWORD count),
        (context, timeout, states, count))
FORWARD(SCardControl,
        (SCARDHANDLE card, DWORD code, LPCVOID send, DWORD send_length, LPVOID receive,
         DWORD receive_length, LPDWORD returned),
        (card, code, send, send_length, receive, receive_length, returned))
FORWARD(SCardTransmit,
        (SCARDHANDLE card, const SCARD_IO_REQUEST* send_pci, LPCBYTE send, DWORD send_length,
         SCARD_IO_REQUEST* receive_pci, LPBYTE receive, LPDWORD receive_length),
        (card, send_pci, send, send_length, receive_pci, receive, receive_length))
FORWARD(SCardListReaderGroups, (SCARDCONTEXT context, LPSTR groups, LPDWORD length),
        (context, groups, length))
// With TAVRIN_PCSC_LIST_GREW set, the first call that brings a buffer is told it is too small,
// as when a reader is plugged in between asking for the list's size and fetching the list.
LONG SCardListReaders(SCARDCONTEXT context, LPCSTR groups, LPSTR readers, LPDWORD length) {
    static const auto real =
        reinterpret_cast<decltype(&SCardListReaders)>(real_symbol("SCardListReaders"));
    static std::atomic<bool> grew{std::getenv("TAVRIN_PCSC_LIST_GREW") != nullptr};
    note("SCardListReaders");
    if (readers != nullptr && grew.exchange(false)) {
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    return real(context, groups, readers, length);
}
FORWARD(SCardFreeMemory, (SCARDCONTEXT context, LPCVOID memory), (context, memory))
FORWARD(SCardCancel, (SCARDCONTEXT context), (context))
FORWARD(SCardGetAttrib, (SCARDHANDLE card, DWORD id, LPBYTE attribute, LPDWORD length),
        (card, id, attribute, length))
FORWARD(SCardSetAttrib, (SCARDHANDLE card, DWORD id, LPCBYTE attribute, DWORD length),
        (card, id, attribute, length))

}  // extern "C"
