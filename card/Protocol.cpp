#include "card/Protocol.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "pcsc/Hex.h"

namespace mykad {
namespace {

/// A byte held as an int (a status word half, a length) as two upper-case hexadecimal digits.
std::string hex_byte(int value) {
    return pcsc::hex_byte(static_cast<std::uint8_t>(value & 0xFF));
}

/// A command as the card layer writes it: upper-case byte pairs separated by single blanks.
std::string command(std::initializer_list<int> bytes) {
    std::string out;
    for (int byte : bytes) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out += hex_byte(byte);
    }
    return out;
}

int low_byte(long value) {
    return static_cast<int>(value & 0xFF);
}
int high_byte(long value) {
    return static_cast<int>((value >> 8) & 0xFF);
}

/// "SW1 SW2" as they stand in the messages.
std::string status_words(const pcsc::Response& exchange) {
    return hex_byte(exchange.sw1) + ' ' + hex_byte(exchange.sw2);
}

/// A file offset as the messages print it: 0x and at least four lower-case digits.
std::string offset_text(long offset) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%04lx", static_cast<unsigned long>(offset));
    return text;
}

bool accepted(int sw1, std::initializer_list<int> allowed) {
    return std::find(allowed.begin(), allowed.end(), sw1) != allowed.end();
}

/// The most data bytes an answer to a short command, as every JPN command is, can carry.
constexpr std::size_t SHORT_ANSWER_LIMIT = 256;

/// What a failed transmission means for the read.
Cause cause_of(const std::optional<pcsc::Error>& error) {
    if (!error) {
        return Cause::Card;
    }
    switch (error->kind()) {
        case pcsc::ErrorKind::NoService:
        case pcsc::ErrorKind::Transport:
            return Cause::LostContact;
        case pcsc::ErrorKind::NoCard:
            return Cause::NoCard;
        default:
            return Cause::Card;
    }
}

/// Sends one APDU; a failed transmission raises its own text, or `fallback` when it has none.
pcsc::Response send(pcsc::Connection& connection, std::string_view command_hex,
                    const char* fallback) {
    auto result = std::get<pcsc::ApduResult>(
        pcsc::send_command(&connection, std::string(command_hex), "apdu"));
    if (!result) {
        throw MyKadError(result.error && !result.error->empty() ? *result.error : fallback,
                         cause_of(result.cause));
    }
    // Such an answer is malformed, not a long read: taking it would fill a record with junk.
    if (result.response.size() > SHORT_ANSWER_LIMIT) {
        throw MyKadError("Transmission error: The card's answer of " +
                         std::to_string(result.response.size()) +
                         " data bytes is longer than a short APDU allows (" +
                         std::to_string(SHORT_ANSWER_LIMIT) + ").");
    }
    return std::move(result).to_response();
}

/// Runs one step of a chunk and raises "{step} failed at offset ..." unless SW1 is allowed.
pcsc::Response step(pcsc::Connection& connection, const std::string& command_hex, const char* name,
                    long offset, std::initializer_list<int> allowed) {
    pcsc::Response exchange = transmit(connection, command_hex);
    if (!accepted(exchange.sw1, allowed)) {
        throw MyKadError(std::string(name) + " failed at offset " + offset_text(offset) +
                         " (SW=" + status_words(exchange) + ")");
    }
    return exchange;
}

}  // namespace

pcsc::Response transmit(pcsc::Connection& connection, std::string_view command_hex) {
    pcsc::Response exchange = send(connection, command_hex, "APDU failed");
    if (exchange.sw1 == 0x6C) {
        std::string resend(command_hex);
        std::erase(resend, ' ');
        // Four-byte commands carry no length byte to correct: their 6C goes back to the caller.
        if (resend.size() >= 10) {
            resend.replace(resend.size() - 2, 2, hex_byte(exchange.sw2));
            exchange = send(connection, resend, "APDU failed after length retry");
        }
    }
    if (exchange.sw1 == 0x61) {
        exchange = send(connection, "00 C0 00 00 " + hex_byte(exchange.sw2), "GET RESPONSE failed");
    }
    return exchange;
}

void select_jpn(pcsc::Connection& connection) {
    const pcsc::Response exchange = transmit(connection, JPN_SELECT);
    if (!accepted(exchange.sw1, {0x90, 0x61})) {
        throw MyKadError(NOT_A_MYKAD, {status_words(exchange)}, Cause::Card);
    }
}

Bytes read_jpn_file(pcsc::Connection& connection, int file_no, long offset, long length,
                    const ChunkObserver& on_chunk) {
    Bytes result;
    long remaining = length;
    long current = offset;
    while (remaining > 0) {
        const long chunk = std::min<long>(remaining, CHUNK_SIZE);
        step(connection,
             command({0xC8, 0x32, 0x00, 0x00, 0x05, 0x08, 0x00, 0x00, low_byte(chunk),
                      high_byte(chunk)}),
             "Set Length", current, {0x91, 0x90, 0x61});
        step(connection,
             command({0xCC, 0x00, 0x00, 0x00, 0x08, low_byte(file_no), 0x00, 0x01, 0x00,
                      low_byte(current), high_byte(current), low_byte(chunk), high_byte(chunk)}),
             "Select Info", current, {0x94, 0x90, 0x61});
        const pcsc::Response read =
            transmit(connection, command({0xCC, 0x06, 0x00, 0x00, low_byte(chunk)}));
        if (read.data.empty()) {
            throw MyKadError("Read Info returned no data at offset " + offset_text(current) +
                             " (SW=" + status_words(read) + ")");
        }
        result.insert(result.end(), read.data.begin(), read.data.end());
        if (on_chunk) {
            on_chunk(static_cast<long>(read.data.size()));
        }
        // The card may send fewer or more bytes than asked: the next pass starts after what came.
        remaining -= static_cast<long>(read.data.size());
        current += static_cast<long>(read.data.size());
    }
    return result;
}

}  // namespace mykad
