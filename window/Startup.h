#pragma once
// The window program's start-up, before any window exists.
//
//   open_toolkit(argc, argv)    the application object, or the install hint and exit status 1
//   toolkit_hint(platform)      the one line printed when Qt cannot open a display
//   silence_deprecation()       TK_SILENCE_DEPRECATION=1 unless already set

#include <QApplication>
#include <memory>
#include <string>

#include "pcsc/System.h"

namespace tavrin {

/// Creates the application object. When Qt can open no platform (no display, no platform
/// plugin), prints the install hint on standard output, waits for Enter when standard output is
/// a terminal, and exits with status 1, instead of letting Qt abort the process.
std::unique_ptr<QApplication> open_toolkit(int& argc, char** argv);

/// The one-line hint, without a line break, for a system on which Qt cannot be started.
std::string toolkit_hint(pcsc::Platform platform);

/// Sets the environment variable TK_SILENCE_DEPRECATION to "1" unless it is already set.
void silence_deprecation();

}  // namespace tavrin
