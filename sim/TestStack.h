#pragma once
// The private PC/SC stack a GoogleTest program linked with sim_testmain runs in.
//
//   TestStack::instance()           the stack, or null when it could not be made
//   TestStack::unavailable_reason() why not
//   TestStack::card(slot)           the virtual card of reader slot 0 (READER_0) or 1 (READER_1)
//   TestStack::stop_pcscd/start_pcscd
//                                   stops or starts the service; cards stay in their readers.
//                                   Readers come and go only this way: pcscd re-reads its reader
//                                   configuration only at start (Debian's pcscd, built for
//                                   udev, ignores the SIGUSR1 of `pcscd --hotplug` for
//                                   configured readers)
//   TestStack::freeze_pcscd/thaw_pcscd
//                                   SIGSTOP / SIGCONT: a service that hangs (not on Windows)
//   TestStack::restore()            the default: two readers, the demo card in reader 0,
//                                   reader 1 empty, no faults, answers at once, logs cleared
//   SIM_REQUIRE_STACK()             skips the test (or fixture SetUp) when there is no stack
//   sim::StackTest                  a fixture whose SetUp does both of the above, then the
//                                   derived fixture's SetUpWithStack
//
// sim_testmain's main() enters private namespaces and starts pcscd before any thread exists,
// then runs the tests; when that fails it prints "private PC/SC stack unavailable: <reason>",
// which CTest reads as a skipped program. On Windows (under Wine) there is no private pcscd:
// the stack attaches to the pcsc-stack that runs the program (OuterStack.h), and its cards plug
// into that stack's readers.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/Readers.h"
#include "sim/VirtualCard.h"

namespace sim {

/// The stack of this test program: one pcscd, two vpcd readers, one card for each.
class TestStack {
  public:
    /// The stack, or null when it could not be made (see unavailable_reason).
    static TestStack* instance();
    /// Why the stack could not be made; empty when it was.
    static const std::string& unavailable_reason();

    /// The card of slot 0 (READER_0) or 1 (READER_1).
    VirtualCard& card(int slot);
    /// Stops pcscd; the cards stay in their readers and are back once it starts again.
    void stop_pcscd();
    /// Starts pcscd with `readers`, puts back the cards that were in, waits until PC/SC sees them.
    void start_pcscd(Readers readers = Readers::Two);
    /// Whether pcscd is running.
    bool pcscd_running() const;
#ifndef _WIN32
    /// Freezes pcscd (SIGSTOP) as a hung service; restore() and thaw_pcscd() let it go on.
    void freeze_pcscd();
    /// Lets a frozen pcscd go on (SIGCONT).
    void thaw_pcscd();
#endif
    /// pcscd running with two readers, the demo card (no faults, empty log) in READER_0, READER_1
    /// empty.
    void restore();

    /// The stack instance() answers from now on, or none for `reason`: set by sim_testmain's
    /// main() around the tests.
    static void install(TestStack* stack, std::string reason);

    /// Made by sim_testmain's main(), or by a program with a main() of its own that drives the
    /// stack without GoogleTest (after enter_private_namespaces).
    TestStack();
    ~TestStack();
    TestStack(const TestStack&) = delete;
    TestStack& operator=(const TestStack&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// A fixture for tests through the stack: skips without it, restores the default before each test.
/// A derived fixture puts its own preparation in SetUpWithStack, which runs only on a stack.
class StackTest : public ::testing::Test {
  protected:
    void SetUp() final;
    /// The derived fixture's preparation, after the stack has been restored; never called when
    /// the test is skipped for want of a stack.
    virtual void SetUpWithStack() {}
    /// The stack (never null inside a test that was not skipped).
    TestStack& stack() { return *TestStack::instance(); }
};

}  // namespace sim

/// Skips the current test, with the reason, when the private stack is unavailable.
#define SIM_REQUIRE_STACK()                                         \
    do {                                                            \
        if (::sim::TestStack::instance() == nullptr) {              \
            GTEST_SKIP() << "private PC/SC stack unavailable: "     \
                         << ::sim::TestStack::unavailable_reason(); \
        }                                                           \
    } while (false)
