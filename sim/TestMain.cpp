#include <iostream>

#include "sim/Stack.h"

int main(int argc, char** argv) {
    std::cout << "private PC/SC stack unavailable: " << sim::Stack::unavailable_reason() << "\n";
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
