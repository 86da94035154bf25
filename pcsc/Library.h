#pragma once
// Run-time loading of the platform's PC/SC library, and the start-up check built on it.
//
//   load_library(name)     the entry points of one library file, or nothing when any is missing
//   startup_check(name)    loads the process's PC/SC library once; setup message and exit 1 if not
//   library()              the loaded library (runs the start-up check first if nobody has)
//   error_text(code)       the library's own message text for a PC/SC result code
//   setup_message(p)       the setup instructions printed when the library is unusable
//   wait_for_enter_on_terminal()  the "Press Enter to exit..." pause of a program giving up

#include <optional>
#include <string>

#include "pcsc/Platform.h"

namespace pcsc {

/// The library file the start-up check loads on this platform.
const char* default_library_name();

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
    // Null where the platform has no such function (Windows); error_text() covers that case.
    const char* (*stringify_error)(LONG code);
    const SCARD_IO_REQUEST* pci_t0;
    const SCARD_IO_REQUEST* pci_t1;
    const SCARD_IO_REQUEST* pci_raw;
};

/// Loads `name` and resolves every entry point; nothing when the file or any symbol is missing.
std::optional<Library> load_library(const char* name);

/// Loads the PC/SC library for this process (first call wins); on failure prints the setup
/// message, waits for Enter when standard output is a terminal, and exits with status 1.
void startup_check(const char* library_name = default_library_name());

/// The library loaded by startup_check(); runs the check with the default name if none ran.
const Library& library();

/// The PC/SC library's message text for a result code.
std::string error_text(LONG code);

/// The setup instructions for `platform`, ending with one line break.
std::string setup_message(Platform platform);

/// When standard output is a terminal, writes "Press Enter to exit..." (no line break) and
/// waits for a line, which is discarded; otherwise returns at once. For programs that give up at
/// start-up, so a window that opened a console does not vanish before it is read.
void wait_for_enter_on_terminal();

}  // namespace pcsc
