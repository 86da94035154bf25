// bench-floor-cxx: bench-floor built as a C++ program, for bench-cli to tell what the C++
// runtime's start-up costs from what mykad's own code costs. The code is the C floor's, compiled
// as C++ and linked with libstdc++ like mykad; <iostream> adds the stream set-up before main that
// every program using the standard streams pays.
#include <iostream>

#include "floor.c"
