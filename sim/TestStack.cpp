/*
 * Gives the tests one PC/SC service with two virtual cards, reached through a registry that holds
 * either the stack or the reason there is none. A restart takes the cards off, starts the service,
 * reconnects those that were in and waits until PC/SC sees them. Before each test the fixture
 * brings service and cards back to the default, restarting only when the service is down or has
 * other readers.
 */
#include "sim/TestStack.h"

#include <array>
#include <iostream>
#include <stdexcept>

#ifdef _WIN32
#include "sim/OuterStack.h"
#else
#include "sim/PrivateStack.h"
#endif

namespace sim {

namespace {

#ifdef _WIN32
using Service = OuterStack;
#else
using Service = PrivateStack;
#endif

}  // namespace

struct TestStack::Impl {
    // Declared before the cards, so it is destroyed after them: they disconnect while the service
    // object still exists.
    Service pcscd;
    std::array<VirtualCard, 2> cards{
        VirtualCard{VPCD_PORT, READER_0},
        VirtualCard{static_cast<std::uint16_t>(VPCD_PORT + 1), READER_1}};
    std::array<bool, 2> were_inserted{};
    Profile demo = demo_profile();

    /// Takes the cards off their readers, remembering which were in so a restart puts them back.
    void set_cards_aside() {
        for (std::size_t slot = 0; slot < cards.size(); ++slot) {
            // stop_pcscd() and then start_pcscd() both come through here, and the second time the
            // cards are already off. The `||` keeps the first call's mark.
            were_inserted[slot] = were_inserted[slot] || cards[slot].inserted();
            cards[slot].disconnect();
        }
    }
};

namespace {

// Set once by the test main before any test runs, cleared after the last.
struct Registry {
    TestStack* stack = nullptr;
    std::string reason;
};

Registry& registry() {
    static Registry the_registry;
    return the_registry;
}

}  // namespace

TestStack* TestStack::instance() {
    return registry().stack;
}

const std::string& TestStack::unavailable_reason() {
    return registry().reason;
}

TestStack::TestStack() : impl_(std::make_unique<Impl>()) {}

TestStack::~TestStack() = default;

VirtualCard& TestStack::card(int slot) {
    if (slot != 0 && slot != 1) {
        throw std::out_of_range("card slot " + std::to_string(slot) + " (there are 0 and 1)");
    }
    return impl_->cards[static_cast<std::size_t>(slot)];
}

void TestStack::stop_pcscd() {
    impl_->set_cards_aside();
    impl_->pcscd.stop_pcscd();
}

void TestStack::start_pcscd(Readers readers) {
    impl_->set_cards_aside();
    impl_->pcscd.start_pcscd(readers);
    // The marks stay set, so a later start with readers still puts the cards back.
    if (readers == Readers::None) {
        return;
    }
    for (std::size_t slot = 0; slot < impl_->cards.size(); ++slot) {
        if (std::exchange(impl_->were_inserted[slot], false)) {
            impl_->cards[slot].connect();
        }
    }
    for (VirtualCard& card : impl_->cards) {
        if (card.inserted() && !card.wait_until_present()) {
            throw std::runtime_error("PC/SC did not see the card in " + card.reader_name() +
                                     " after the restart");
        }
    }
}

bool TestStack::pcscd_running() const {
    return impl_->pcscd.running();
}

#ifndef _WIN32
void TestStack::freeze_pcscd() {
    impl_->pcscd.freeze_pcscd();
}

void TestStack::thaw_pcscd() {
    impl_->pcscd.thaw_pcscd();
}
#endif

void TestStack::restore() {
#ifndef _WIN32
    // Comes first because a frozen service could not notice the card changes waited for below.
    impl_->pcscd.thaw_pcscd();
#endif
    if (!impl_->pcscd.running() || impl_->pcscd.readers() != Readers::Two) {
        start_pcscd(Readers::Two);
    }
    impl_->cards[0].insert(impl_->demo);
    for (VirtualCard& card : impl_->cards) {
        card.set_line_speed(std::nullopt);
    }
    // A fault may have taken the card out already, and PC/SC may show it until the next poll, so
    // even a disconnected card is waited for.
    if (impl_->cards[1].inserted()) {
        impl_->cards[1].pull();
    } else if (!impl_->cards[1].wait_until_absent()) {
        throw std::runtime_error(std::string("PC/SC still sees a card in ") + READER_1);
    }
    impl_->cards[1].set_faults({});
    impl_->cards[1].clear_log();
}

void TestStack::install(TestStack* stack, std::string reason) {
    registry() = Registry{stack, std::move(reason)};
}

void StackTest::SetUp() {
    // The skip returns from SetUp, so nothing below runs without a stack.
    SIM_REQUIRE_STACK();
    TestStack::instance()->restore();
    SetUpWithStack();
}

}  // namespace sim
