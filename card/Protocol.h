#pragma once
// The JPN application's command exchange: one APDU with the T=0 follow-ups, the application
// selection, and chunked reads of JPN files through Set Length / Select Info / Read Info.
//
//   transmit(connection, command_hex)                  data, SW1, SW2 after 6C and 61 follow-ups
//   select_jpn(connection)                             selects the JPN application
//   read_jpn_file(connection, file_no, offset, length) bytes of a JPN file, 240 at a time
//
// Every failure is a MyKadError with the message of the situation.

#include <string_view>

#include "card/MyKadError.h"
#include "pcsc/API.h"
#include "pcsc/Bytes.h"
#include "pcsc/Response.h"

namespace mykad {

using pcsc::Bytes;

/// SELECT of the JPN application by its identifier A0 00 00 00 74 4A 50 4E 00 10 (no Le).
inline constexpr std::string_view JPN_SELECT = "00 A4 04 00 0A A0 00 00 00 74 4A 50 4E 00 10";
/// The largest number of bytes asked for in one Read Info.
inline constexpr int CHUNK_SIZE = 240;

/// Sends one command; answers 6C with one resend carrying the corrected length (no blanks) and
/// 61 with one GET RESPONSE, and gives the data and status words of the last APDU. Raises
/// "APDU failed", "APDU failed after length retry", "GET RESPONSE failed" or the transmission's
/// own error text (with Cause::LostContact when the link to the service broke, Cause::NoCard when
/// the card was taken out).
pcsc::Response transmit(pcsc::Connection& connection, std::string_view command_hex);

/// Selects the JPN application; raises "Not a readable MyKad JPN application (SW=.. ..). ..."
void select_jpn(pcsc::Connection& connection);

/// Reads `length` bytes of JPN file `file_no` from `offset`, advancing by what the card sent.
/// Raises the Set Length / Select Info / Read Info messages with the offset as 0x%04x.
Bytes read_jpn_file(pcsc::Connection& connection, int file_no, long offset, long length);

}  // namespace mykad
