#pragma once
// An in-process PC/SC library for the fuzz targets: one reader, and in it a card whose every
// answer comes from a script. The product loads it at run time like the real library
// (pcsc::startup_check with its path); the harness links it too, to script the card.
//
//   fake_pcsc_insert(script, size, connect_result)  puts a new card with this script in the reader
//   fake_pcsc_report()                              what the product did with the card so far
//
// Script: answers in order, each one length byte followed by that many bytes (data, SW1, SW2);
// the last answer may be cut short by the end of the script. An answer of fewer than two bytes
// carries no status words. Once the script is used up the card is gone: SCardTransmit fails with
// SCARD_W_REMOVED_CARD. A caller that keeps sending to the gone card aborts the process, since
// only a loop that never ends does that.

#include <winscard.h>

#include <cstddef>
#include <cstdint>

/// The one reader the fake library lists.
inline constexpr char FAKE_PCSC_READER[] = "Fuzz Card Reader 00 00";

/// Sends to a removed card that are tolerated before the fake calls it a loop that never ends.
inline constexpr std::size_t FAKE_PCSC_SENDS_AFTER_REMOVAL = 64;

extern "C" {

/// What the product did with the fake library since the last card was inserted.
struct FakePcscReport {
    std::size_t transmits;          // SCardTransmit calls
    std::size_t open_contexts;      // established and not yet released
    std::size_t open_cards;         // connected and not yet disconnected
    std::size_t open_transactions;  // begun and neither ended nor disconnected
    std::size_t stale_handles;      // calls with a handle that was never opened or already closed
};

/// Inserts a card answering from `script` (copied). SCardConnect then returns `connect_result`
/// (SCARD_S_SUCCESS for a card that can be talked to). Resets the report.
void fake_pcsc_insert(const std::uint8_t* script, std::size_t size, LONG connect_result);

/// The report since the last fake_pcsc_insert.
FakePcscReport fake_pcsc_report();
}
