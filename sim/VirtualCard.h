#pragma once
// A Card plugged into a vpcd reader of pcscd over TCP, served on its own thread.
//
//   insert(profile, faults)   puts the card in (or swaps what an inserted one holds), waits
//                             until PC/SC sees it
//   pull()                    takes the card out, waits until PC/SC sees the reader empty
//   set_profile/set_faults    changes the card in place, without leaving the reader
//   set_line_speed(speed)     answers at the pace of a real T=0 card at that speed (or at once)
//   clear_log(), log()        the APDUs the card received
//   inserted()                whether the card is in the reader (a `pull_after` fault takes it out)
//
// vpcd speaks a framed protocol: every message either way is a 2-byte big-endian length and the
// payload. From the reader, the one-byte payloads 00 01 02 04 mean power off, power on, reset and
// "send the ATR"; anything longer is a command APDU, answered with data + SW1 SW2. The card
// connects to the driver's port to be inserted and closes the socket to be pulled.
//
// Waiting uses the PC/SC library directly (SCardGetStatusChange on the reader): pcscd notices a
// card only when it polls the reader, every 400 ms or so, so keep a card inserted across tests
// and swap its profile and faults rather than pulling and re-inserting it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/Card.h"
#include "sim/Profile.h"
#include "sim/T0Timing.h"

namespace sim {

/// The TCP port vpcd serves its first reader on; the second is on the next port.
inline constexpr std::uint16_t VPCD_PORT = 0x8C7B;

/// How long insert() and pull() wait for PC/SC to see the change before throwing.
inline constexpr std::chrono::milliseconds SEEN_TIMEOUT{5000};

/// A virtual card for one vpcd reader. Thread-safe; the destructor pulls it and joins.
class VirtualCard {
  public:
    /// A card for the vpcd reader on 127.0.0.1:`port`, known to PC/SC as `reader_name` (empty:
    /// do not wait for PC/SC, just serve).
    VirtualCard(std::uint16_t port, std::string reader_name);
    ~VirtualCard();
    VirtualCard(const VirtualCard&) = delete;
    VirtualCard& operator=(const VirtualCard&) = delete;

    /// Inserts a card holding `profile` with `faults` (or swaps them in if already inserted),
    /// resets its state and waits until PC/SC reports it present. Throws std::runtime_error.
    void insert(const Profile& profile, const Faults& faults = {});
    /// Takes the card out and waits until pcscd's poll of the reader has seen it go (not only
    /// until the reader is marked empty, see wait_until_absent). Throws on timeout.
    void pull();
    /// Connects and serves, without waiting for PC/SC. Throws std::runtime_error when the
    /// reader's port refuses the connection.
    void connect();
    /// Closes the connection, without waiting for PC/SC.
    void disconnect();

    /// The card holds `profile` from now on.
    void set_profile(const Profile& profile);
    /// The card shows `faults` from now on (see Card::set_faults).
    void set_faults(const Faults& faults);
    /// Each answer from now on leaves only when a real T=0 card at `speed` would have finished
    /// the exchange (see T0Timing); none: at once, the default.
    void set_line_speed(std::optional<LineSpeed> speed);
    /// Forgets the APDUs logged so far.
    void clear_log();
    /// The APDUs received since the last clear_log, in order.
    std::vector<Bytes> log() const;
    /// Whether the card is in the reader (connected to the driver).
    bool inserted() const;

    /// Waits until PC/SC reports a card present in the reader; false on timeout.
    bool wait_until_present(std::chrono::milliseconds timeout = SEEN_TIMEOUT) const;
    /// Waits until PC/SC reports the reader empty; false on timeout. When the card was seen
    /// present before, the reader's event count must have moved since: pcscd's poll itself saw
    /// the card leave, so a card put back at once is seen coming in (a reset by a client that
    /// died holding a transaction can mark the reader empty while the poll never saw it go).
    bool wait_until_absent(std::chrono::milliseconds timeout = SEEN_TIMEOUT) const;

    /// The reader's PC/SC name.
    const std::string& reader_name() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
