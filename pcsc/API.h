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
// the start-up check of Library.h, which every program runs first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pcsc/Platform.h"

namespace pcsc {

using Bytes = std::vector<std::uint8_t>;

/// Control function number used when the caller gives none (the CCID escape function).
inline constexpr DWORD DEFAULT_IOCTL_CODE = 3500;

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
    explicit Context(SCARDCONTEXT context) : context_(context) {}
    ~Context();
    Context(Context&& other) noexcept;
    Context& operator=(Context&& other) noexcept;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    SCARDCONTEXT get() const { return context_; }
    /// Releases the context now; returns the PC/SC result code (SCARD_S_SUCCESS when none was
    /// held).
    LONG close();

  private:
    SCARDCONTEXT context_ = 0;
};

/// The response to one APDU as the card sent it: data, then SW1 SW2.
struct CardResponse {
    Bytes data;
    int sw1 = 0;
    int sw2 = 0;
};

/// The protocol wish of a shared connect.
enum class ProtocolPreference { T0T1, None };

/// An APDU channel to the card in a reader. Owns its own context and card handle and closes
/// both when destroyed, so nothing stays open whatever way it goes.
class SharedConnection {
  public:
    /// Connects to `reader_name` in shared mode; the PC/SC result code when that fails, with
    /// nothing left open.
    static std::variant<SharedConnection, LONG> open(const std::string& reader_name,
                                                     ProtocolPreference preference);
    ~SharedConnection();
    SharedConnection(SharedConnection&& other) noexcept;
    SharedConnection& operator=(SharedConnection&& other) noexcept;
    SharedConnection(const SharedConnection&) = delete;
    SharedConnection& operator=(const SharedConnection&) = delete;

    /// Sends one APDU; the card's response, or the PC/SC error text.
    std::variant<CardResponse, std::string> transmit(const Bytes& apdu);
    /// Disconnects and releases the context; the PC/SC error text if the disconnect was refused.
    std::optional<std::string> disconnect();
    /// The protocol the card and reader agreed on (SCARD_PROTOCOL_T0 or _T1).
    DWORD active_protocol() const { return protocol_; }

  private:
    SharedConnection(Context context, SCARDHANDLE card, DWORD protocol);

    Context context_;
    SCARDHANDLE card_ = 0;
    DWORD protocol_ = 0;
    Bytes receive_buffer_;
};

/// A raw card handle opened with SCARD_SHARE_DIRECT, for control commands. Its context is held
/// by the caller. Disconnected (leaving the card) when destroyed unless disconnect_reader came
/// first.
class DirectHandle {
  public:
    explicit DirectHandle(SCARDHANDLE card) : card_(card) {}
    ~DirectHandle();
    DirectHandle(DirectHandle&& other) noexcept;
    DirectHandle& operator=(DirectHandle&& other) noexcept;
    DirectHandle(const DirectHandle&) = delete;
    DirectHandle& operator=(const DirectHandle&) = delete;

    SCARDHANDLE get() const { return card_; }
    /// Disconnects with SCARD_LEAVE_CARD; returns the PC/SC result code.
    LONG close();

  private:
    SCARDHANDLE card_ = 0;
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

    explicit operator bool() const { return connection.has_value(); }
};

/// An APDU result: on failure always (false, {}, 0, 0, message).
struct ApduResult {
    bool success = false;
    Bytes response;
    int sw1 = 0;
    int sw2 = 0;
    std::optional<std::string> error;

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

/// The readers the PC/SC service reports, in its order. Empty and silent when it has none; empty
/// with "Error listing readers: {error}" on standard output on any other failure. Establishes its
/// own context, so two threads may call it at once. Returns on SCARD_S_SUCCESS; empty on
/// SCARD_E_NO_READERS_AVAILABLE (silent), SCARD_E_NO_SERVICE and every other code (printed).
std::vector<Reader> list_readers();

/// The preferred-protocol mask a protocol name selects on `platform`: "t0t1" -> T0|T1,
/// "undefined" -> UNDEFINED, anything else ("auto") -> T0|T1 on macOS, UNDEFINED elsewhere.
DWORD protocol_mask(std::string_view protocol, Platform platform = current_platform());

/// Connects in mode "share" (APDUs to the card) or "direct" (control commands to the reader).
/// Errors: "Reader is None.", "No card in reader. Please insert a smart card."
/// (SCARD_E_NO_SMARTCARD, SCARD_W_REMOVED_CARD), "Connection error: {error}",
/// "Context setup failed: {text}", "Failed to connect: {text}", "Exception connecting: {error}",
/// "Invalid mode: {mode}. Use 'share' or 'direct'.". A failed connect leaves nothing open.
ConnectResult connect_to_reader(const ReaderArg& reader, std::string_view mode = "share",
                                std::string_view protocol = "auto");

/// Closes `connection` (a shared one disconnects itself; a direct handle gets SCardDisconnect with
/// SCARD_LEAVE_CARD) and releases `hcontext` when given. Prints "Error disconnecting from reader:
/// {error}" when a shared disconnect is refused; other result codes are ignored.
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
                        std::string_view mode = "apdu", DWORD ioctl_code = DEFAULT_IOCTL_CODE);

}  // namespace pcsc
