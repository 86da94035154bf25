// The window program tavrin.

#include "pcsc/Startup.h"
#include "window/Startup.h"
#include "window/Tavrin.h"

int main(int argc, char** argv) {
    const auto app = tavrin::open_toolkit(argc, argv);
    pcsc::startup_check();
    tavrin::silence_deprecation();
    return tavrin::main();
}
