#pragma once
// The JPN application's command exchange: one APDU with the T=0 follow-ups, the application
// selection, and chunked reads of JPN files through Set Length / Select Info / Read Info.
//
//   transmit(connection, apdu)                         data, SW1, SW2 after 6C and 61 follow-ups
//   select_jpn(connection)                             selects the JPN application
//   read_jpn_file(connection, file_no, offset, length) bytes of a JPN file, 240 at a time
//
// Commands go out as typed APDUs over the PC/SC layer's shared connection. Every failure is a
// MyKadError with the message of the situation.

#include <functional>

#include "card/MyKadError.h"
#include "pcsc/Apdu.h"
#include "pcsc/Bytes.h"
#include "pcsc/Connections.h"
#include "pcsc/Response.h"

namespace mykad {

using pcsc::Bytes;

/// SELECT of the JPN application by its identifier A0 00 00 00 74 4A 50 4E 00 10 (no Le).
inline const pcsc::Apdu JPN_SELECT{
    0x00, 0xA4, 0x04, 0x00, {0xA0, 0x00, 0x00, 0x00, 0x74, 0x4A, 0x50, 0x4E, 0x00, 0x10}, {}};
/// The largest number of bytes asked for in one Read Info.
inline constexpr int CHUNK_SIZE = 240;

/// Sends one command; answers 6C with one resend whose last byte (Le, or the last data byte of a
/// command without Le) is the length the card gave, and 61 with one GET RESPONSE, and gives the
/// data and status words of the last APDU. A four-byte command has no length to correct: its 6C
/// comes back as it is. Raises "APDU failed", "APDU failed after length retry", "GET RESPONSE
/// failed" or the transmission's own error text (with Cause::LostContact when the link to the
/// service broke, Cause::NoCard when the card was taken out).
pcsc::Response transmit(pcsc::SharedConnection& connection, const pcsc::Apdu& apdu);

/// Selects the JPN application; raises "Not a readable MyKad JPN application (SW=.. ..). ..."
void select_jpn(pcsc::SharedConnection& connection);

/// Hears how many bytes each Read Info of a file read brought.
using ChunkObserver = std::function<void(long received)>;

/// Reads `length` bytes of JPN file `file_no` from `offset`, advancing by what the card sent;
/// `on_chunk` (if set) hears each chunk as it arrives.
/// Raises the Set Length / Select Info / Read Info messages with the offset as 0x%04x.
Bytes read_jpn_file(pcsc::SharedConnection& connection, int file_no, long offset, long length,
                    const ChunkObserver& on_chunk = {});

}  // namespace mykad
