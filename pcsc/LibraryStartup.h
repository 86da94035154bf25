#pragma once
// The start-up check every program runs first, and what it prints when the PC/SC library is
// unusable. No platform headers: front ends include this, not Library.h.
//
//   startup_check(name)    loads the process's PC/SC library once; setup message and exit 1 if not
//   setup_message(p)       the setup instructions printed when the library is unusable
//   wait_for_enter_on_terminal()  the "Press Enter to exit..." pause of a program giving up
//   library_path()         the file the loaded library came from, as the system's loader says

#include <string>

#include "pcsc/System.h"

namespace pcsc {

/// The library file the start-up check loads on this platform.
const char* default_library_name();

/// Loads the PC/SC library for this process (first call wins); on failure prints the setup
/// message, waits for Enter when standard output is a terminal, and exits with status 1.
void startup_check(const char* library_name = default_library_name());

/// The setup instructions for `platform`, ending with one line break.
std::string setup_message(Platform platform);

/// When standard output is a terminal, writes "Press Enter to exit..." (no line break) and
/// waits for a line, which is discarded; otherwise returns at once. For programs that give up at
/// start-up, so a window that opened a console does not vanish before it is read.
void wait_for_enter_on_terminal();

/// The file the library loaded by startup_check() came from, symbolic links resolved, as the
/// system's loader reports it; empty when the loader does not say.
std::string library_path();

}  // namespace pcsc
