#pragma once
// The window program's start-up, before any window exists.
//
//   open_toolkit(argc, argv)    the application object, or the install hint and exit status 1
//   toolkit_trouble(platform)   why Qt could not start here: its platform plugin, or the display
//   toolkit_hint(platform, t)   the one line printed when Qt cannot start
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

/// Why Qt could not open its platform.
enum class ToolkitTrouble {
    NotInstalled,  // the platform plugin asked for is not there: a package to install
    NoDisplay,     // the desktop plugin is there, but no display could be opened
};

/// Why Qt, which could not open its platform, failed here. Qt's own message is the same either
/// way, so this looks for the desktop platform plugins in Qt's plugin folders.
ToolkitTrouble toolkit_trouble(pcsc::Platform platform);

/// The one-line hint, without a line break, for a system on which Qt cannot be started.
std::string toolkit_hint(pcsc::Platform platform,
                         ToolkitTrouble trouble = ToolkitTrouble::NotInstalled);

/// Sets the environment variable TK_SILENCE_DEPRECATION to "1" unless it is already set.
void silence_deprecation();

}  // namespace tavrin
