#include "window/Startup.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "pcsc/Startup.h"

namespace tavrin {

namespace {

[[noreturn]] void give_up_on_toolkit() {
    std::cout << toolkit_hint(pcsc::current_platform()) << '\n';
    pcsc::wait_for_enter_on_terminal();
    std::cout.flush();
    // Qt is half-built at this point; running its global destructors could crash, so leave
    // without them.
    std::_Exit(1);
}

// Qt reports a platform it cannot open with qFatal, which aborts once the handler returns. This
// handler never returns from that message; Qt's warnings (which say why, e.g. "could not connect
// to display") still reach standard error.
void probe_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        give_up_on_toolkit();
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

std::unique_ptr<QApplication> open_toolkit(int& argc, char** argv) {
    const QtMessageHandler previous = qInstallMessageHandler(probe_handler);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    return app;
}

std::string toolkit_hint(pcsc::Platform platform) {
    switch (platform) {
        case pcsc::Platform::MacOS:
            return "Qt 6 GUI toolkit not available. Install Qt 6 from qt.io or with Homebrew: "
                   "brew install qt";
        case pcsc::Platform::Linux:
            return "Qt 6 GUI toolkit not available (no display or platform plugin). Install it "
                   "with: sudo apt-get install libqt6widgets6 qt6-qpa-plugins";
        case pcsc::Platform::Windows:
            break;
    }
    return "Qt 6 GUI toolkit not available. Reinstall Tavrin with its Qt 6 libraries enabled.";
}

void silence_deprecation() {
    if (qEnvironmentVariableIsSet("TK_SILENCE_DEPRECATION")) {
        return;
    }
    qputenv("TK_SILENCE_DEPRECATION", "1");
}

}  // namespace tavrin
