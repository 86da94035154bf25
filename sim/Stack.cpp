/*
 * Gates the stack tests: SetUp() runs SIM_REQUIRE_STACK() before each StackTest body, instance()
 * returns the shared pointer, and unavailable_reason() supplies a text.
 */
#include "sim/Stack.h"

namespace sim {

namespace {
Stack* the_stack = nullptr;
const std::string& reason() {
    static const std::string text = "not implemented yet";
    return text;
}
}  // namespace

// Must be complete before the constructor, because make_unique creates one there.
struct Stack::Impl {};

Stack* Stack::instance() {
    return the_stack;
}
const std::string& Stack::unavailable_reason() {
    return reason();
}
Stack::Stack() : impl_(std::make_unique<Impl>()) {}
Stack::~Stack() = default;
VirtualCard& Stack::card(int) {
    throw std::logic_error("not implemented yet");
}
void Stack::stop_pcscd() {}
void Stack::start_pcscd(Readers) {}
bool Stack::pcscd_running() const {
    return false;
}
void Stack::restore() {}

void StackTest::SetUp() {
    SIM_REQUIRE_STACK();
}

}  // namespace sim
