// Command strings, and sending APDUs and control commands.

#include <stdexcept>

#include "pcsc/API.h"
#include "pcsc/Library.h"

namespace pcsc {

namespace {

// Large enough for any control answer a reader gives.
constexpr DWORD CONTROL_CAPACITY = 65538;

// The mode name is turned into this value once, in send_command; afterwards it decides both the
// sending path and the type of any failure result.
enum class SendMode { Apdu, Escape };

// Gives -1 for anything that is not a hex digit. parse_command_string tests for that before it
// does arithmetic, so the -1 never reaches a byte value.
int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

// Ties the failure's type to the mode, so a caller that asked for "apdu" can unpack an ApduResult
// whether or not the send worked.
SendResult failure(SendMode mode, std::string message, std::optional<Error> cause = std::nullopt) {
    if (mode == SendMode::Apdu) {
        return ApduResult{false, {}, 0, 0, std::move(message), std::move(cause)};
    }
    return EscapeResult{false, {}, std::move(message), std::move(cause)};
}

// The string is parsed before the connection type is looked at, so a malformed command is reported
// as such even on a direct handle. The std::invalid_argument thrown here or by the parser is
// caught in send_command and becomes an "Invalid command format" result.
SendResult send_apdu(Connection& connection, const Command& command) {
    const auto* hex = std::get_if<std::string>(&command);
    if (!hex) {
        throw std::invalid_argument("An APDU is given as a hex command string.");
    }
    Bytes apdu = parse_command_string(*hex);
    auto* shared = std::get_if<SharedConnection>(&connection);
    if (!shared) {
        return failure(SendMode::Apdu,
                       "Transmission error: a direct handle cannot exchange APDUs with a card");
    }
    // The span selects the overload that sends bytes as they stand, so the 255-byte data limit of
    // Apdu is not applied to handwritten commands.
    auto answer = shared->transmit(std::span<const std::uint8_t>(apdu));
    if (!answer) {
        return failure(SendMode::Apdu, "Transmission error: " + answer.error().text,
                       answer.error());
    }
    Response& response = *answer;
    return ApduResult{
        true, std::move(response.data), response.sw1, response.sw2, std::nullopt, std::nullopt};
}

SendResult send_escape(Connection& connection, const Command& command, unsigned long ioctl_code) {
    const auto* bytes = std::get_if<Bytes>(&command);
    if (!bytes) {
        throw std::invalid_argument("A control command is given as a byte list.");
    }
    auto* direct = std::get_if<DirectHandle>(&connection);
    if (!direct) {
        return failure(SendMode::Escape,
                       "Transmission error: a shared connection cannot send control commands");
    }
    // Taken anew for each call at full capacity, then cut down to the bytes the reader returned.
    Bytes response(CONTROL_CAPACITY);
    DWORD returned = 0;
    LONG code = library().control(static_cast<SCARDHANDLE>(direct->get()),
                                  static_cast<DWORD>(SCARD_CTL_CODE(ioctl_code)), bytes->data(),
                                  static_cast<DWORD>(bytes->size()), response.data(),
                                  CONTROL_CAPACITY, &returned);
    // Runs before the result code is checked, because a refused call also hands back what it
    // received. A reported length above the capacity cannot describe this buffer, so it leaves the
    // response empty.
    response.resize(returned <= CONTROL_CAPACITY ? returned : 0);
    if (code != SCARD_S_SUCCESS) {
        Error error = error_from_code(code);
        // The text is copied out first because the Error itself is moved into the result as its
        // cause.
        std::string text = error.text;
        return EscapeResult{false, std::move(response), std::move(text), std::move(error)};
    }
    return EscapeResult{true, std::move(response), std::nullopt, std::nullopt};
}

}  // namespace

// Only the space character is dropped, wherever it stands, so "0 0A4" reads like "00A4", while a
// tab counts as an invalid character. Characters are checked before the length: "0G1" fails for
// the G, not for its three digits. An empty or all-blank string gives no bytes and no error.
Bytes parse_command_string(std::string_view hex_string) {
    std::string digits;
    digits.reserve(hex_string.size());
    for (char c : hex_string) {
        if (c != ' ') {
            digits.push_back(c);
        }
    }
    for (char c : digits) {
        if (hex_value(c) < 0) {
            throw std::invalid_argument(
                "Invalid characters in hex string. Use hexadecimal values only.");
        }
    }
    if (digits.size() % 2 != 0) {
        throw std::invalid_argument("Hex string length must be even (each byte is 2 hex digits).");
    }
    Bytes bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // The first digit of a pair is the high half: "A4" gives 10 * 16 + 4 = 164, which is 0xA4.
        bytes.push_back(
            static_cast<std::uint8_t>(hex_value(digits[i]) * 16 + hex_value(digits[i + 1])));
    }
    return bytes;
}

// The mode is settled before the connection is checked, so an unknown mode throws even when the
// connection is null. The throw also stands outside the try block, which would otherwise turn it
// into a result.
SendResult send_command(Connection* connection, const Command& command, std::string_view mode,
                        unsigned long ioctl_code) {
    SendMode send_mode;
    if (mode == "apdu") {
        send_mode = SendMode::Apdu;
    } else if (mode == "escape") {
        send_mode = SendMode::Escape;
    } else {
        throw std::invalid_argument("Invalid mode: " + std::string(mode) +
                                    ". Must be 'apdu' or 'escape'");
    }
    if (!connection) {
        return failure(send_mode, "No connection. Please connect to a reader first.");
    }
    // The order of the handlers matters: std::invalid_argument is also a std::exception, so the
    // general handler placed first would report bad commands as transmission errors.
    try {
        return send_mode == SendMode::Apdu ? send_apdu(*connection, command)
                                           : send_escape(*connection, command, ioctl_code);
    } catch (const std::invalid_argument& error) {
        return failure(send_mode, std::string("Invalid command format: ") + error.what());
    } catch (const std::exception& error) {
        return failure(send_mode, std::string("Transmission error: ") + error.what());
    }
}

}  // namespace pcsc
