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
// No platform header comes in through here: handles travel as plain integers, result codes as
// pcsc::Error, so the card module and the window see none of DWORD, LONG or SCARDCONTEXT.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pcsc/Bytes.h"
#include "pcsc/Error.h"
#include "pcsc/Response.h"
#include "pcsc/System.h"

namespace pcsc {

/// A PC/SC context or card handle as the platform's library gave it, held as a plain integer.
using Handle = std::uintptr_t;

/// Control function number used when the caller gives none (the CCID escape function).
inline constexpr unsigned long DEFAULT_IOCTL_CODE = 3500;

/// One entry of the reader list. Its text form, the PC/SC name, is what every match compares.
struct Reader {
    std::string name;

    /// The reader's text form: its PC/SC name.
    const std::string& str() const { return name; }
    bool operator==(const Reader&) const = default;
};

/// A PC/SC context. Released when destroyed, unless close() or release() came first.
class Context {
  public:
    explicit Context(Handle context) : context_(context) {}
    ~Context();
    Context(Context&& other) noexcept;
    Context& operator=(Context&& other) noexcept;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Handle get() const { return context_; }
    /// Releases the context now; the release's error, if the library refused it.
    std::optional<Error> close();

  private:
    Handle context_ = 0;
};

/// The protocol wish of a shared connect.
enum class ProtocolPreference { T0T1, None };

/// An APDU channel to the card in a reader. Owns its own context and card handle and closes
/// both when destroyed, so nothing stays open whatever way it goes.
class SharedConnection {
  public:
    /// Connects to `reader_name` in shared mode; the error when that fails, with nothing left
    /// open.
    static std::variant<SharedConnection, Error> open(const std::string& reader_name,
                                                      ProtocolPreference preference);
    ~SharedConnection();
    SharedConnection(SharedConnection&& other) noexcept;
    SharedConnection& operator=(SharedConnection&& other) noexcept;
    SharedConnection(const SharedConnection&) = delete;
    SharedConnection& operator=(const SharedConnection&) = delete;

    /// Sends one APDU; the card's response, or the error.
    std::variant<Response, Error> transmit(const Bytes& apdu);
    /// Takes the card for this connection alone until end_transaction (other programs' connects
    /// and transactions wait). Blocks while another program holds it.
    std::optional<Error> begin_transaction();
    /// Lets other programs at the card again, leaving it as it is.
    std::optional<Error> end_transaction();
    /// Disconnects and releases the context; the error if the disconnect was refused.
    std::optional<Error> disconnect();
    /// The protocol the card and reader agreed on (SCARD_PROTOCOL_T0 or _T1).
    unsigned long active_protocol() const { return protocol_; }

  private:
    SharedConnection(Context context, Handle card, unsigned long protocol);

    Context context_;
    Handle card_ = 0;
    unsigned long protocol_ = 0;
    Bytes receive_buffer_;
};

/// A raw card handle opened with SCARD_SHARE_DIRECT, for control commands. Its context is held
/// by the caller. Disconnected (leaving the card) when destroyed unless disconnect_reader came
/// first.
class DirectHandle {
  public:
    explicit DirectHandle(Handle card) : card_(card) {}
    ~DirectHandle();
    DirectHandle(DirectHandle&& other) noexcept;
    DirectHandle& operator=(DirectHandle&& other) noexcept;
    DirectHandle(const DirectHandle&) = delete;
    DirectHandle& operator=(const DirectHandle&) = delete;

    Handle get() const { return card_; }
    /// Disconnects with SCARD_LEAVE_CARD; the error if the library refused it.
    std::optional<Error> close();

  private:
    Handle card_ = 0;
};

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

    /// The response as the card module takes it; only meaningful on success.
    Response to_response() && {
        return Response{std::move(response), static_cast<std::uint8_t>(sw1),
                        static_cast<std::uint8_t>(sw2)};
    }

    explicit operator bool() const { return success; }
};

/// An escape (control) result: a refused control call keeps the bytes it received.
struct EscapeResult {
    bool success = false;
    Bytes response;
    std::optional<std::string> error;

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

/// list_readers_checked() without the cause: empty and silent when the service has no readers;
/// empty with "Error listing readers: {error}" on the diagnostic stream on any other failure.
std::vector<Reader> list_readers();

/// The preferred-protocol mask a protocol name selects on `platform`: "t0t1" -> T0|T1,
/// "undefined" -> UNDEFINED, anything else ("auto") -> T0|T1 on macOS, UNDEFINED elsewhere.
unsigned long protocol_mask(std::string_view protocol, Platform platform = current_platform());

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
