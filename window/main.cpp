// The window program tavrin.

#include <QCoreApplication>
#include <iostream>
#include <variant>

#include "pcsc/Startup.h"
#include "window/Options.h"
#include "window/Startup.h"
#include "window/Tavrin.h"

int main(int argc, char** argv) {
    const auto app = tavrin::open_toolkit(argc, argv);
    const auto options = tavrin::parse_options(QCoreApplication::arguments());
    if (const auto* usage = std::get_if<tavrin::UsageError>(&options)) {
        std::cerr << usage->text;
        return 2;
    }
    pcsc::startup_check();
    tavrin::silence_deprecation();
    return tavrin::main(std::get<tavrin::WindowOptions>(options));
}
