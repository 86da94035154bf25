// Runs the PC/SC start-up check against the library named on the command line, so tests can
// watch what a machine without a usable PC/SC library sees.

#include <iostream>

#include "pcsc/Library.h"

int main(int argc, char** argv) {
    pcsc::startup_check(argc > 1 ? argv[1] : pcsc::default_library_name());
    std::cout << "PC/SC library loaded\n";
    return 0;
}
