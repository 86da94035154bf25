#include "window/WindowStartup.h"

#include <QDir>
#include <QLibraryInfo>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "pcsc/LibraryStartup.h"

namespace tavrin {

namespace {

[[noreturn]] void give_up_on_toolkit() {
    const pcsc::Platform platform = pcsc::current_platform();
    std::cout << toolkit_hint(platform, toolkit_trouble(platform)) << '\n';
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

ToolkitTrouble toolkit_trouble(pcsc::Platform platform) {
    if (platform != pcsc::Platform::Linux) {
        return ToolkitTrouble::NotInstalled;
    }
    // Another platform asked for by name is a plugin to install, whatever the display.
    const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!asked.isEmpty() && !asked.startsWith(QLatin1String("xcb")) &&
        !asked.startsWith(QLatin1String("wayland"))) {
        return ToolkitTrouble::NotInstalled;
    }
    QStringList folders{QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                        QStringLiteral("/platforms")};
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM_PLUGIN_PATH")) {
        folders << qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    }
    const QStringList desktop_plugins{QStringLiteral("libqxcb.so*"),
                                      QStringLiteral("libqwayland*.so*")};
    for (const QString& folder : folders) {
        if (!QDir(folder).entryList(desktop_plugins, QDir::Files).isEmpty()) {
            return ToolkitTrouble::NoDisplay;
        }
    }
    return ToolkitTrouble::NotInstalled;
}

std::string toolkit_hint(pcsc::Platform platform, ToolkitTrouble trouble) {
    if (trouble == ToolkitTrouble::NoDisplay) {
        return "No display found. Tavrin is a desktop program: start it in a graphical session, "
               "where DISPLAY or WAYLAND_DISPLAY names the display.";
    }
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
