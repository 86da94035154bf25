/*
 * Plays randomly drawn steps on the virtual readers and on pcscd, one after another, each blocking
 * until it is over. step() makes the weighted choice and hands it to card(), which puts a newly
 * numbered holder in a reader and takes it out again, to disrupt_service(), or to both when the
 * service is to fail during a read. The steps, holders and stays are recorded as they happen, in
 * `counts_`, `profiles_` and `stays_`.
 */
#include "tests/hardening/chaos/ChaosDriver.h"

#include <array>
#include <cstdio>
#include <functional>
#include <iostream>
#include <thread>

namespace chaos {

using namespace std::chrono_literals;

Driver::Driver(sim::TestStack& stack, unsigned long long seed)
    : stack_(stack), random_(seed), started_(Clock::now()) {}

int Driver::pick(int low, int high) {
    // Both ends are included, so pick(0, 2) can index an array of three.
    return std::uniform_int_distribution<int>(low, high)(random_);
}

std::chrono::milliseconds Driver::pick_ms(int low, int high) {
    return std::chrono::milliseconds(pick(low, high));
}

const sim::Profile& Driver::next_profile() {
    sim::Profile profile = numbered_profile(demo_, ++numbered_);
    // The key is copied out first because the profile is moved into the map. Were the NRIC already
    // there, emplace would keep and return the older profile.
    const std::string nric = profile.field("nric");
    return profiles_.emplace(nric, std::move(profile)).first->second;
}

void Driver::step() {
    // Percentages of the steps, in the order of Kind.
    constexpr std::array<int, 9> weights = {34, 8, 10, 7, 8, 8, 8, 9, 8};
    // The weights add up to 100, which keeps the loop below inside the array. A roll of 45 loses
    // 34, then 8, and the 3 left is under 10, so index 2, Garbage, is chosen.
    int roll = pick(0, 99);
    std::size_t chosen = 0;
    while (roll >= weights[chosen]) {
        roll -= weights[chosen++];
    }
    const Kind kind = static_cast<Kind>(chosen);
    ++counts_[kind];
    // A timeline to read a finding against.
    std::printf("%7.1f s  %s\n", std::chrono::duration<double>(Clock::now() - started_).count(),
                kind_name(kind));
    std::fflush(stdout);
    sim::Faults faults;
    switch (kind) {
        // One draw in four goes to slot 1, the others to slot 0.
        case Kind::Good:
            // Mostly the first reader, the one the window reads.
            return card(kind, pick(0, 3) == 3 ? 1 : 0, faults, HELD_FOR_A_READ);
        case Kind::Brief:
            return card(kind, pick(0, 1), faults, pick_ms(100, 1200));
        case Kind::Garbage:
            faults.garbage = std::array{sim::Garbage::OneByte, sim::Garbage::StatusOnly,
                                        sim::Garbage::Overlong}[pick(0, 2)];
            return card(kind, pick(0, 1), faults, pick_ms(2000, 4000));
        case Kind::Mute:
            // A full read of the demo card takes 67 APDUs, so a limit of at most 60 commands falls
            // inside a first read.
            faults.mute_after = pick(1, 60);
            return card(kind, pick(0, 1), faults, pick_ms(2000, 5000));
        case Kind::PulledMidRead:
            faults.pull_after = pick(3, 60);
            return card(kind, pick(0, 1), faults, pick_ms(2000, 4000));
        case Kind::ServiceMidRead: {
            const Kind disruption = pick(0, 1) == 0 ? Kind::Restart : Kind::Freeze;
            // Counted from when insert() has returned, since card() calls the lambda only then.
            const auto into_the_read = pick_ms(0, 400);
            return card(kind, pick(0, 1), faults, HELD_FOR_A_READ, [&] {
                std::this_thread::sleep_for(into_the_read);
                disrupt_service(disruption);
            });
        }
        case Kind::Restart:
        case Kind::Freeze:
        case Kind::ReadersAway:
            disrupt_service(kind);
            std::this_thread::sleep_for(SETTLE);
            return;
    }
}

void Driver::disrupt_service(Kind kind) {
    switch (kind) {
        case Kind::Restart:
            stack_.stop_pcscd();
            std::this_thread::sleep_for(pick_ms(300, 2000));
            stack_.start_pcscd(sim::Readers::Two);
            return;
        case Kind::Freeze:
            stack_.freeze_pcscd();
            std::this_thread::sleep_for(pick_ms(1000, 5000));
            stack_.thaw_pcscd();
            return;
        case Kind::ReadersAway:
            stack_.start_pcscd(sim::Readers::None);
            std::this_thread::sleep_for(pick_ms(1000, 3000));
            stack_.start_pcscd(sim::Readers::Two);
            return;
        default:
            return;
    }
}

void Driver::card(Kind kind, int slot, const sim::Faults& faults, std::chrono::milliseconds held,
                  const std::function<void()>& meanwhile) {
    const sim::Profile& profile = next_profile();
    sim::VirtualCard& reader = stack_.card(slot);
    Stay stay{kind, slot, profile.field("nric"), Clock::now(), {}};
    std::printf("           card %s in %s\n", profile.field("nric").c_str(),
                reader.reader_name().c_str());
    // A failed insert is only noted: the card is still held, pulled and recorded, so the stay is
    // not lost.
    try {
        reader.insert(profile, faults);
    } catch (const std::exception& e) {
        // A card whose first answers already fail may be seen late, or not at all, by PC/SC.
        std::cout << "note: " << kind_name(kind) << ": " << e.what() << "\n";
    }
    // Fixed before `meanwhile` runs, so a disruption uses up part of the hold instead of adding to
    // it. If it takes longer than `held`, the card is pulled as soon as it returns.
    const auto pull_at = Clock::now() + held;
    if (meanwhile) {
        meanwhile();
    }
    std::this_thread::sleep_until(pull_at);
    try {
        reader.pull();
    } catch (const std::exception& e) {
        std::cout << "note: pulling the " << kind_name(kind) << ": " << e.what() << "\n";
    }
    // Taken after the pull even when that threw, so each stay gets an end.
    stay.out = Clock::now();
    stays_.push_back(stay);
    // Events of this card arrive before the next card goes in.
    std::this_thread::sleep_for(700ms);
}

}  // namespace chaos
