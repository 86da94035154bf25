/*
 * Maps a PC/SC result code to a fixed English text, independent of the system's language and of
 * the loaded library. The code is cut to 32 bits, searched for in a sorted table, and written out
 * in hexadecimal when the table has no row for it. The table is constant, so calls from several
 * threads share no changing state.
 */
#include "pcsc/ErrorTexts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace pcsc {
namespace {

// The code is unsigned so that rows from 0x80100001 up sort after 0; as signed 32-bit numbers they
// would be negative and come before it. The text views a string literal, which lives as long as
// the program.
struct ErrorText {
    std::uint32_t code;
    std::string_view text;
};

// In code order, word for word as pcsc-lite 1.9 writes them.
constexpr std::array ERROR_TEXTS{std::to_array<ErrorText>({
    {0x00000000, "Command successful."},               // SCARD_S_SUCCESS
    {0x80100001, "Internal error."},                   // SCARD_F_INTERNAL_ERROR
    {0x80100002, "Command cancelled."},                // SCARD_E_CANCELLED
    {0x80100003, "Invalid handle."},                   // SCARD_E_INVALID_HANDLE
    {0x80100004, "Invalid parameter given."},          // SCARD_E_INVALID_PARAMETER
    {0x80100005, "Invalid target given."},             // SCARD_E_INVALID_TARGET
    {0x80100006, "Not enough memory."},                // SCARD_E_NO_MEMORY
    {0x80100007, "Waited too long."},                  // SCARD_F_WAITED_TOO_LONG
    {0x80100008, "Insufficient buffer."},              // SCARD_E_INSUFFICIENT_BUFFER
    {0x80100009, "Unknown reader specified."},         // SCARD_E_UNKNOWN_READER
    {0x8010000A, "Command timeout."},                  // SCARD_E_TIMEOUT
    {0x8010000B, "Sharing violation."},                // SCARD_E_SHARING_VIOLATION
    {0x8010000C, "No smart card inserted."},           // SCARD_E_NO_SMARTCARD
    {0x8010000D, "Unknown card."},                     // SCARD_E_UNKNOWN_CARD
    {0x8010000E, "Cannot dispose handle."},            // SCARD_E_CANT_DISPOSE
    {0x8010000F, "Card protocol mismatch."},           // SCARD_E_PROTO_MISMATCH
    {0x80100010, "Subsystem not ready."},              // SCARD_E_NOT_READY
    {0x80100011, "Invalid value given."},              // SCARD_E_INVALID_VALUE
    {0x80100012, "System cancelled."},                 // SCARD_E_SYSTEM_CANCELLED
    {0x80100013, "RPC transport error."},              // SCARD_F_COMM_ERROR
    {0x80100014, "Unknown error."},                    // SCARD_F_UNKNOWN_ERROR
    {0x80100015, "Invalid ATR."},                      // SCARD_E_INVALID_ATR
    {0x80100016, "Transaction failed."},               // SCARD_E_NOT_TRANSACTED
    {0x80100017, "Reader is unavailable."},            // SCARD_E_READER_UNAVAILABLE
    {0x80100019, "PCI struct too small."},             // SCARD_E_PCI_TOO_SMALL
    {0x8010001A, "Reader is unsupported."},            // SCARD_E_READER_UNSUPPORTED
    {0x8010001B, "Reader already exists."},            // SCARD_E_DUPLICATE_READER
    {0x8010001C, "Card is unsupported."},              // SCARD_E_CARD_UNSUPPORTED
    {0x8010001D, "Service not available."},            // SCARD_E_NO_SERVICE
    {0x8010001E, "Service was stopped."},              // SCARD_E_SERVICE_STOPPED
    {0x8010001F, "Feature not supported."},            // SCARD_E_UNEXPECTED
    {0x8010002E, "Cannot find a smart card reader."},  // SCARD_E_NO_READERS_AVAILABLE
    {0x80100065, "Card is not supported."},            // SCARD_W_UNSUPPORTED_CARD
    {0x80100066, "Card is unresponsive."},             // SCARD_W_UNRESPONSIVE_CARD
    {0x80100067, "Card is unpowered."},                // SCARD_W_UNPOWERED_CARD
    {0x80100068, "Card was reset."},                   // SCARD_W_RESET_CARD
    {0x80100069, "Card was removed."},                 // SCARD_W_REMOVED_CARD
    {0x8010006A, "Access denied."},                    // SCARD_W_SECURITY_VIOLATION
})};

}  // namespace

// Gives a text for every value and has no failure result of its own. A 32-bit LONG of -2146435060
// and a 64-bit 2148532236 both become 0x8010000C and read "No smart card inserted."
std::string pcsc_lite_error_text(long code) {
    // Windows' LONG is 32 bits and pcsc-lite's 64: both name the same 32-bit code.
    const auto key = static_cast<std::uint32_t>(code);
    // This binary search depends on the rows staying in ascending code order: a new row put in the
    // wrong place can make itself or its neighbours impossible to find.
    const auto found = std::lower_bound(
        ERROR_TEXTS.begin(), ERROR_TEXTS.end(), key,
        [](const ErrorText& entry, std::uint32_t wanted) { return entry.code < wanted; });
    // lower_bound stops at the first row not below the key, which need not be the key itself:
    // 0x80100018 has no row and lands on 0x80100019. A key above the last row gives end(), so that
    // test must come before the row is read.
    if (found != ERROR_TEXTS.end() && found->code == key) {
        return std::string(found->text);
    }
    // The longest text is 25 characters, 15 for the words and space, 2 for 0x and 8 digits, so it
    // fits with its terminator.
    char unknown[40];
    std::snprintf(unknown, sizeof unknown, "Unknown error: 0x%08X", static_cast<unsigned>(key));
    return unknown;
}

}  // namespace pcsc
