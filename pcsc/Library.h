#pragma once
// Run-time loading of the platform's PC/SC library, and the start-up check built on it
// (LibraryStartup.h). Inside the layer only: this header brings in the platform's PC/SC types.
//
//   load_library(name)     the entry points of one library file, or nothing when any is missing
//   library()              the loaded library, or a stand-in that answers "no service"
//   error_text(code)       the library's own message text for a PC/SC result code
//   wait_service_started   Windows: waits on the event that says the Smart Card service runs

#include <chrono>
#include <optional>
#include <string>

#include "pcsc/LibraryStartup.h"
#include "pcsc/Platform.h"

namespace pcsc {

/// One reader's entry of SCardGetStatusChange, in the ANSI form whose entry point we load.
#if defined(_WIN32)
using ReaderState = SCARD_READERSTATEA;
#else
using ReaderState = SCARD_READERSTATE;
#endif

/// Every PC/SC entry point the layer calls, resolved from one loaded library.
struct Library {
    LONG (*establish_context)(DWORD scope, LPCVOID r1, LPCVOID r2, LPSCARDCONTEXT context);
    LONG (*release_context)(SCARDCONTEXT context);
    LONG (*list_readers)(SCARDCONTEXT context, LPCSTR groups, LPSTR readers, LPDWORD length);
    LONG(*connect)
    (SCARDCONTEXT context, LPCSTR reader, DWORD share_mode, DWORD protocols, LPSCARDHANDLE card,
     LPDWORD active_protocol);
    LONG (*disconnect)(SCARDHANDLE card, DWORD disposition);
    LONG(*transmit)
    (SCARDHANDLE card, const SCARD_IO_REQUEST* send_pci, LPCBYTE send, DWORD send_length,
     SCARD_IO_REQUEST* recv_pci, LPBYTE recv, LPDWORD recv_length);
    LONG(*control)
    (SCARDHANDLE card, DWORD code, LPCVOID send, DWORD send_length, LPVOID recv, DWORD recv_length,
     LPDWORD returned);
    LONG(*get_status_change)
    (SCARDCONTEXT context, DWORD timeout, ReaderState* states, DWORD count);
    LONG (*cancel)(SCARDCONTEXT context);
    LONG (*begin_transaction)(SCARDHANDLE card);
    LONG (*end_transaction)(SCARDHANDLE card, DWORD disposition);
    // Null where the platform has no such function (Windows); error_text() covers that case.
    const char* (*stringify_error)(LONG code);
    // Windows only, and optional there: the event set while the Smart Card service runs, which
    // each SCardAccessStartedEvent must give back by a SCardReleaseStartedEvent.
    void* (*access_started_event)();
    void (*release_started_event)();
    const SCARD_IO_REQUEST* pci_t0;
    const SCARD_IO_REQUEST* pci_t1;
    const SCARD_IO_REQUEST* pci_raw;
};

/// Loads `name` and resolves every entry point; nothing when the file or any symbol is missing.
std::optional<Library> load_library(const char* name);

/// The library loaded by startup_check(), or the default one if no check ran. When none can be
/// loaded, a stand-in whose every call fails with SCARD_E_NO_SERVICE: the layer's calls never end
/// the process; only startup_check() does, as a program's first step.
const Library& library();

/// The PC/SC library's message text for a result code.
std::string error_text(LONG code);

enum class ServiceStart { Started, NotYet, Unknowable };

/// Waits up to `timeout` for the platform to say that its PC/SC service runs: Windows starts its
/// Smart Card service only while a reader is plugged in, and sets an event when it does.
/// Unknowable at once where there is no such event (pcsc-lite, macOS, an old winscard).
ServiceStart wait_service_started(std::chrono::milliseconds timeout);

}  // namespace pcsc
