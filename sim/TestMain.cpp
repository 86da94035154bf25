#include <iostream>
#include <memory>
#include <string>

#include "sim/TestStack.h"

// The main() of every test program linked with sim_testmain: the namespaces need a process
// that has one thread still, so the stack is made before GoogleTest (or anything else) starts.
int main(int argc, char** argv) {
    std::unique_ptr<sim::TestStack> stack;
    std::string reason;
    if (auto error = sim::enter_private_namespaces()) {
        reason = *error;
    } else {
        try {
            stack = std::make_unique<sim::TestStack>();
        } catch (const std::exception& e) {
            reason = e.what();
        }
    }
    if (!stack) {
        std::cout << "private PC/SC stack unavailable: " << reason << std::endl;
    }
    sim::TestStack::install(stack.get(), reason);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    sim::TestStack::install(nullptr, {});
    return status;
}
