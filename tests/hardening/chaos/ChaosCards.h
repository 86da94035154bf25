#pragma once
// The cards and steps of the chaos soak, as its driver makes them and its judgement reads them.
//
//   Kind, kind_name(kind)       what a step does
//   Stay                        one card's stay in a reader
//   numbered_profile(demo, n)   a holder of its own for card n

#include <chrono>
#include <string>

#include "sim/Profile.h"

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

}  // namespace chaos
