/*
 * Polls the virtual card stack from outside a read, so that a test can break it at a chosen point
 * and tell when it works again. PcscdStopper watches a card's command log on its own thread and
 * stops pcscd once the log is long enough; join() reports whether that happened. After a card is
 * put back, wait_until_card_answers repeats a complete PC/SC session until one SELECT succeeds.
 */
#include "tests/hardening/StackFaults.h"

#include <winscard.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>

namespace hardening {

namespace {

// A read that has not reached the stop by then never will.
constexpr auto GIVE_UP_AFTER = std::chrono::seconds(10);
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(1);
constexpr auto RETRY_INTERVAL = std::chrono::milliseconds(5);

// SELECT of the JPN application, and the answer of a card that has it.
constexpr std::array<std::uint8_t, 15> SELECT_JPN = {0x00, 0xA4, 0x04, 0x00, 0x0A, 0xA0, 0x00, 0x00,
                                                     0x00, 0x74, 0x4A, 0x50, 0x4E, 0x00, 0x10};
constexpr std::array<std::uint8_t, 2> SELECTED = {0x90, 0x00};

// One try: connect, send the SELECT, disconnect; whether the card answered it.
bool card_answers(const char* reader) {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        return false;
    }
    bool answered = false;
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    if (SCardConnect(context, reader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                     &card, &protocol) == SCARD_S_SUCCESS) {
        // Room for the longest short-APDU answer: 256 data bytes plus 2 status bytes.
        std::array<std::uint8_t, 258> answer{};
        DWORD length = answer.size();
        const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0;
        // length goes in as the buffer's capacity and comes back as the answer's size, so data
        // ahead of 90 00 also counts as no answer.
        answered = SCardTransmit(card, pci, SELECT_JPN.data(), SELECT_JPN.size(), nullptr,
                                 answer.data(), &length) == SCARD_S_SUCCESS &&
                   length == SELECTED.size() && answer[0] == SELECTED[0] &&
                   answer[1] == SELECTED[1];
        SCardDisconnect(card, SCARD_LEAVE_CARD);
    }
    SCardReleaseContext(context);
    return answered;
}

}  // namespace

bool wait_until_card_answers(const char* reader, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!card_answers(reader)) {
        // Checked only after a failed try, so even a zero limit gets one attempt.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(RETRY_INTERVAL);
    }
    return true;
}

// stopped_ is declared before thread_, so it is initialised before the thread can set it. The
// stack is held by reference and must outlive the thread.
PcscdStopper::PcscdStopper(sim::TestStack& stack, int slot, std::size_t apdus)
    : thread_([this, &stack, slot, apdus] {
          const auto deadline = std::chrono::steady_clock::now() + GIVE_UP_AFTER;
          while (stack.card(slot).log().size() < apdus) {
              if (std::chrono::steady_clock::now() > deadline) {
                  return;
              }
              std::this_thread::sleep_for(POLL_INTERVAL);
          }
          stack.stop_pcscd();
          stopped_ = true;
      }) {}

PcscdStopper::~PcscdStopper() {
    join();
}

bool PcscdStopper::join() {
    // The destructor joins again after an explicit join(); joining a finished std::thread twice
    // would throw.
    if (thread_.joinable()) {
        thread_.join();
    }
    return stopped_;
}

sim::Faults drawn_out_read() {
    sim::Faults faults;
    faults.short_reads = 10;
    return faults;
}

}  // namespace hardening
