#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#ifndef _WIN32
#include "sim/PrivateStack.h"
#endif
#include "sim/TestStack.h"

namespace {

// The stack, or why there is none. On Windows it attaches to the stack outside the program.
std::variant<std::unique_ptr<sim::TestStack>, std::string> make_stack() {
#ifndef _WIN32
    if (auto error = sim::enter_private_namespaces()) {
        return *error;
    }
#endif
    try {
        return std::make_unique<sim::TestStack>();
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace

// The main() of every test program linked with sim_testmain: the namespaces need a process
// that has one thread still, so the stack is made before GoogleTest (or anything else) starts.
int main(int argc, char** argv) {
    auto made = make_stack();
    std::unique_ptr<sim::TestStack> stack;
    std::string reason;
    if (auto* made_stack = std::get_if<std::unique_ptr<sim::TestStack>>(&made)) {
        stack = std::move(*made_stack);
    } else {
        reason = std::get<std::string>(made);
        std::cout << "private PC/SC stack unavailable: " << reason << std::endl;
    }
    sim::TestStack::install(stack.get(), reason);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    sim::TestStack::install(nullptr, {});
    return status;
}
