#pragma once
// The chaos soak's driver: one random step after another, from a seed, against the private
// stack. Each card holds a holder of its own (numbered_profile), so whatever a program shows or
// saves can be traced to its card.
//
//   Driver driver(stack, seed)   then driver.step() until the time is up
//   driver.stays()               every card's stay in a reader, in order
//   driver.profiles()            every card inserted, by NRIC

#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sim/Profile.h"
#include "sim/TestStack.h"
#include "tests/hardening/chaos/ChaosCards.h"

namespace chaos {

class Driver {
  public:
    /// Long enough for a full read by every program at once, with room to spare.
    static constexpr std::chrono::seconds HELD_FOR_A_READ{5};
    /// After the service comes back, the programs find it again before the next step.
    static constexpr std::chrono::seconds SETTLE{2};
    /// No step takes longer than this.
    static constexpr std::chrono::seconds LONGEST_STEP{9};

    Driver(sim::TestStack& stack, unsigned long long seed);

    /// One step, chosen at random; returns when its cards are out and the service is up.
    void step();

    const std::vector<Stay>& stays() const { return stays_; }
    const std::map<std::string, sim::Profile>& profiles() const { return profiles_; }
    const std::map<Kind, int>& counts() const { return counts_; }

  private:
    int pick(int low, int high);
    std::chrono::milliseconds pick_ms(int low, int high);
    const sim::Profile& next_profile();
    /// Inserts a card, calls `meanwhile` while it is in, leaves it `held` in all, pulls it.
    void card(Kind kind, int slot, const sim::Faults& faults, std::chrono::milliseconds held,
              const std::function<void()>& meanwhile = {});
    void disrupt_service(Kind kind);

    sim::TestStack& stack_;
    std::mt19937_64 random_;
    sim::Profile demo_ = sim::demo_profile();
    int numbered_ = 0;
    std::map<std::string, sim::Profile> profiles_;
    std::vector<Stay> stays_;
    std::map<Kind, int> counts_;
    Clock::time_point started_;
};

}  // namespace chaos
