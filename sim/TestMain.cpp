#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#ifndef _WIN32
#include "sim/PrivateStack.h"
#endif
#include "sim/TestStack.h"

namespace {

// The stack, or why there is none. On Windows it attaches to the stack outside the program.
tl::expected<std::unique_ptr<sim::TestStack>, std::string> make_stack() {
#ifndef _WIN32
    if (auto error = sim::enter_private_namespaces()) {
        return tl::unexpected(*error);
    }
#endif
    try {
        return std::make_unique<sim::TestStack>();
    } catch (const std::exception& e) {
        return tl::unexpected(std::string(e.what()));
    }
}

}  // namespace

// The main() of every test program linked with sim_testmain: the namespaces need a process
// that has one thread still, so the stack is made before GoogleTest (or anything else) starts.
int main(int argc, char** argv) {
    auto made = make_stack();
    std::unique_ptr<sim::TestStack> stack;
    std::string reason;
    if (made) {
        stack = std::move(*made);
    } else {
        reason = made.error();
        std::cout << "private PC/SC stack unavailable: " << reason << std::endl;
    }
    sim::TestStack::install(stack.get(), reason);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    sim::TestStack::install(nullptr, {});
    return status;
}
