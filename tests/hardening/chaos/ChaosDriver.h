#pragma once
// The chaos soak's driver: one random step after another, from a seed, against the private
// stack. Each good card holds a holder of its own (NRIC, name, address, and a photo that differs
// from every other card's), so whatever a program shows or saves can be traced to its card.
//
//   Driver driver(stack, seed)   then driver.step() until the time is up
//   driver.stays()               every card's stay in a reader, in order
//   driver.profiles()            every card inserted, by NRIC

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sim/Profile.h"
#include "sim/TestStack.h"

namespace chaos {

using Clock = std::chrono::steady_clock;

/// What a step does.
enum class Kind {
    Good,            // a good card, left in long enough for every program to read it
    Brief,           // a good card, pulled again within a second or so
    Garbage,         // a card whose every answer is malformed
    Mute,            // a card that stops answering after a few commands
    PulledMidRead,   // a card that leaves the reader after a few commands
    ServiceMidRead,  // a good card, and pcscd restarted or frozen while it is being read
    Restart,         // pcscd stopped and started again
    Freeze,          // pcscd stopped with SIGSTOP for 1 to 5 s
    ReadersAway,     // pcscd started without readers, then with them again
};

const char* kind_name(Kind kind);

/// One card's stay in a reader.
struct Stay {
    Kind kind;
    int slot;
    std::string nric;
    Clock::time_point in;   // before it went in
    Clock::time_point out;  // once PC/SC saw it out
};

/// A holder of its own, numbered: the demo holder with NRIC, name, address and postcode of the
/// number, and the demo photo carrying it in a JPEG comment.
sim::Profile numbered_profile(const sim::Profile& demo, int number);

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
