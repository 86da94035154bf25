// The window program tavrin.

#include <string_view>

#include "pcsc/Startup.h"
#include "window/DiagnoseDialog.h"
#include "window/Startup.h"
#include "window/Tavrin.h"

int main(int argc, char** argv) {
    // The report needs no display: it is most wanted where the window cannot start.
    if (argc == 2 && std::string_view(argv[1]) == "--diagnose") {
        pcsc::startup_check();
        return tavrin::print_diagnostics();
    }
    const auto app = tavrin::open_toolkit(argc, argv);
    pcsc::startup_check();
    tavrin::silence_deprecation();
    return tavrin::main();
}
