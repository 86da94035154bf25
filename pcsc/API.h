#pragma once
// PC/SC access layer: a small smart-card library over the PC/SC interface.
//
//   list_readers()                              the readers the PC/SC service knows, in its order
//   connect_to_reader(reader, mode, protocol)   a shared connection or a direct handle, or an error
//   disconnect_reader(connection, hcontext)     closes a connection and releases a direct context
//   parse_command_string(hex_string)            "00 A4 04 00" -> {0x00, 0xA4, 0x04, 0x00}
//   send_command(connection, command, mode)     an APDU to the card or a control command to the
//   reader
//
// Nothing here throws on PC/SC trouble: results carry an error text instead, and test true when
// they succeeded. Only a mode name outside the layer's own and a malformed command string (in
// parse_command_string) throw std::invalid_argument. The PC/SC library is loaded at run time by
// the start-up check of LibraryStartup.h, which every program runs first.
//
// These are thin views over the typed path underneath (Connections.h, TransactionGuard.h): one
// Error inside a Result for every failure, one Response for every answer.
//
// No platform header comes in through here: handles travel as plain integers, result codes as
// pcsc::Error, so the card module and the window see none of DWORD, LONG or SCARDCONTEXT.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pcsc/Bytes.h"
#include "pcsc/Connections.h"
#include "pcsc/Error.h"
#include "pcsc/Reader.h"
#include "pcsc/Response.h"
#include "pcsc/System.h"

namespace pcsc {

/// Control function number used when the caller gives none (the CCID escape function).
inline constexpr unsigned long DEFAULT_IOCTL_CODE = 3500;

/// What a successful connect yields: a shared connection or a direct handle.
using Connection = std::variant<SharedConnection, DirectHandle>;

/// What connect_to_reader accepts: nothing, a listed reader, or a bare name (direct mode only).
using ReaderArg = std::variant<std::monostate, Reader, std::string>;

/// The connect result: a connection, or an error text; a direct connect also hands over its
/// context.
struct ConnectResult {
    std::optional<Connection> connection;
    std::optional<std::string> error;
    std::optional<Context> context;
    /// The PC/SC failure behind `error`, when there was one.
    std::optional<Error> cause;

    explicit operator bool() const { return connection.has_value(); }
};

/// An APDU result: on failure always (false, {}, 0, 0, message).
struct ApduResult {
    bool success = false;
    Bytes response;
    int sw1 = 0;
    int sw2 = 0;
    std::optional<std::string> error;
    /// The PC/SC failure behind `error`, when there was one.
    std::optional<Error> cause;

    explicit operator bool() const { return success; }
};

/// An escape (control) result: a refused control call keeps the bytes it received.
struct EscapeResult {
    bool success = false;
    Bytes response;
    std::optional<std::string> error;
    /// The PC/SC failure behind `error`, when there was one.
    std::optional<Error> cause;

    explicit operator bool() const { return success; }
};

/// A command: a hex command string in "apdu" mode, a byte list in "escape" mode.
using Command = std::variant<std::string, Bytes>;

/// An ApduResult in "apdu" mode, an EscapeResult in "escape" mode.
using SendResult = std::variant<ApduResult, EscapeResult>;

/// A reader listing with its cause: `error` is set when the listing failed for a reason other
/// than the service having no readers.
struct ReaderList {
    std::vector<Reader> readers;
    std::optional<Error> error;
};

/// The readers the PC/SC service reports, in its order, or why there are none. Prints nothing.
/// Establishes its own context, so two threads may call it at once.
ReaderList list_readers_checked();

/// Prints "Error listing readers: {error}" to the diagnostic stream (Diagnostics.h).
void report_listing_error(const Error& error);

/// Whether a failed listing means only that no reader is plugged in (on Windows, whose Smart Card
/// service runs only while a reader is there, a refused context), so the readers are none.
bool no_reader_plugged_in(const Error& error);

/// list_readers_checked() without the cause: empty and silent when the service has no readers;
/// empty with "Error listing readers: {error}" on the diagnostic stream on any other failure.
std::vector<Reader> list_readers();

/// The preferred-protocol mask a protocol name selects on `platform`: "t0t1" -> T0|T1,
/// "undefined" -> UNDEFINED, anything else ("auto") -> T0|T1 on macOS, UNDEFINED elsewhere.
unsigned long protocol_mask(std::string_view protocol, Platform platform = current_platform());

/// What a failed shared connect says: "No card in reader. Please insert a smart card." when the
/// card is missing or was taken out, "Connection error: {text}" otherwise.
std::string shared_connect_message(const Error& error);

/// Connects in mode "share" (APDUs to the card) or "direct" (control commands to the reader).
/// Errors: "Reader is None.", "No card in reader. Please insert a smart card."
/// (SCARD_E_NO_SMARTCARD, SCARD_W_REMOVED_CARD), "Connection error: {error}",
/// "Context setup failed: {text}", "Failed to connect: {text}", "Exception connecting: {error}",
/// "Invalid mode: {mode}. Use 'share' or 'direct'.". A failed connect leaves nothing open.
ConnectResult connect_to_reader(const ReaderArg& reader, std::string_view mode = "share",
                                std::string_view protocol = "auto");

/// Closes `connection` (a shared one disconnects itself; a direct handle gets SCardDisconnect with
/// SCARD_LEAVE_CARD) and releases `hcontext` when given. Prints "Error disconnecting from reader:
/// {error}" to the diagnostic stream when a shared disconnect is refused; other result codes are
/// ignored.
void disconnect_reader(std::optional<Connection> connection,
                       std::optional<Context> hcontext = std::nullopt);

/// The bytes of a hex command string; blanks are ignored. Throws std::invalid_argument with
/// "Invalid characters in hex string. Use hexadecimal values only." or
/// "Hex string length must be even (each byte is 2 hex digits)."
Bytes parse_command_string(std::string_view hex_string);

/// Sends `command` over `connection` (null for none) in mode "apdu" or "escape". Throws
/// std::invalid_argument "Invalid mode: {mode}. Must be 'apdu' or 'escape'" for any other mode;
/// every other failure is a result with "No connection. Please connect to a reader first.",
/// "Invalid command format: {error}", "Transmission error: {error}" or the PC/SC text of a
/// refused control call. Status words are not judged: 6A 82 is a successful transmission.
SendResult send_command(Connection* connection, const Command& command,
                        std::string_view mode = "apdu",
                        unsigned long ioctl_code = DEFAULT_IOCTL_CODE);

}  // namespace pcsc
