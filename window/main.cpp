// The window program tavrin.

#include <QCoreApplication>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <variant>

#include "pcsc/LibraryStartup.h"
#include "tavrin/Version.h"
#include "window/DesktopSettings.h"
#include "window/DiagnosticsReport.h"
#include "window/Tavrin.h"
#include "window/WindowOptions.h"
#include "window/WindowStartup.h"

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so that it works without a display.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        const std::string stem = std::filesystem::path(argv[0]).stem().string();
        std::cout << (stem.empty() ? "tavrin" : stem) << ' ' << tavrin::VERSION << '\n';
        return 0;
    }
    // The report needs no display: it is most wanted where the window cannot start.
    if (argc == 2 && std::string_view(argv[1]) == "--diagnose") {
        pcsc::startup_check();
        return tavrin::print_diagnostics();
    }
    const auto app = tavrin::open_toolkit(argc, argv);
    const auto options = tavrin::parse_options(QCoreApplication::arguments());
    if (const auto* usage = std::get_if<tavrin::UsageError>(&options)) {
        std::cerr << usage->text;
        return 2;
    }
    pcsc::startup_check();
    tavrin::silence_deprecation();
    auto window_options = std::get<tavrin::WindowOptions>(options);
    // The desktop's high contrast turns on the window's; --high-contrast needs no setting.
    if (tavrin::desktop_contrast() == tavrin::Contrast::High) {
        window_options.contrast = tavrin::Contrast::High;
    }
    return tavrin::run_window(window_options);
}
