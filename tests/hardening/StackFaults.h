#pragma once
// Faults the private stack shows as a whole, beyond what one card does.
//
//   PcscdStopper(stack, slot, apdus)   stops pcscd once the card in `slot` has answered `apdus`
//                                      commands: in the middle of whatever is reading it
//   drawn_out_read()                   card faults that stretch a full read to over a thousand
//                                      APDUs, so a stop aimed at its middle cannot miss it
//   wait_until_card_answers(reader)    waits until the card in `reader` answers through PC/SC

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#include "sim/Card.h"
#include "sim/TestStack.h"

namespace hardening {

/// Stops pcscd from a thread of its own once a card has answered enough commands. Joined when
/// destroyed; gives up (and stops nothing) when the card is never asked that much.
class PcscdStopper {
  public:
    PcscdStopper(sim::TestStack& stack, int slot, std::size_t apdus);
    ~PcscdStopper();
    PcscdStopper(const PcscdStopper&) = delete;
    PcscdStopper& operator=(const PcscdStopper&) = delete;

    /// Waits for the thread; true when it stopped pcscd.
    bool join();

  private:
    std::atomic<bool> stopped_ = false;
    std::thread thread_;
};

/// Read Info answers of ten bytes at most: a full read then takes more than 1200 APDUs.
sim::Faults drawn_out_read();

/// How many APDUs into a drawn-out read the stoppers strike: well inside the photo file.
inline constexpr std::size_t STOP_AFTER_APDUS = 40;

/// Waits until the card in `reader` answers a SELECT of the JPN application through PC/SC; false
/// when it has not within `limit`. A card put back after a pull answers once pcscd's driver has
/// taken it up, which happens at pcscd's next poll of the reader or the one after.
bool wait_until_card_answers(const char* reader,
                             std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace hardening
