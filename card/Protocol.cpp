#include "card/Protocol.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>

#include "pcsc/Hex.h"

namespace mykad {
namespace {

/// A byte held as an int (a status word half) as two upper-case hexadecimal digits.
std::string hex_byte(int value) {
    return pcsc::hex_byte(static_cast<std::uint8_t>(value & 0xFF));
}

std::uint8_t low_byte(long value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}
std::uint8_t high_byte(long value) {
    return static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

pcsc::Apdu set_length(long chunk) {
    return {0xC8, 0x32, 0x00, 0x00, {0x08, 0x00, 0x00, low_byte(chunk), high_byte(chunk)}, {}};
}

pcsc::Apdu select_info(int file_no, long offset, long chunk) {
    return {0xCC,
            0x00,
            0x00,
            0x00,
            {low_byte(file_no), 0x00, 0x01, 0x00, low_byte(offset), high_byte(offset),
             low_byte(chunk), high_byte(chunk)},
            {}};
}

pcsc::Apdu read_info(long chunk) {
    return {0xCC, 0x06, 0x00, 0x00, {}, low_byte(chunk)};
}

pcsc::Apdu get_response(std::uint8_t length) {
    return {0x00, 0xC0, 0x00, 0x00, {}, length};
}

/// `apdu` with its last byte, Le or else the last data byte, set to `length`: the resend that a
/// 6C answer asks for. None for a four-byte command, which has no length byte to correct.
std::optional<pcsc::Apdu> with_length(pcsc::Apdu apdu, std::uint8_t length) {
    if (apdu.le) {
        apdu.le = length;
    } else if (!apdu.data.empty()) {
        apdu.data.back() = length;
    } else {
        return std::nullopt;
    }
    return apdu;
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

/// What a failed transmission means for the read: the card, or the link to it, went away.
Cause transmit_cause(const pcsc::Error& error) {
    switch (error.kind()) {
        case pcsc::ErrorKind::NoService:
        case pcsc::ErrorKind::Transport:
            return Cause::LostContact;
        case pcsc::ErrorKind::NoCard:
            return Cause::NoCard;
        default:
            return Cause::Card;
    }
}

/// Sends one APDU; a failed transmission raises "Transmission error: {its text}", or `fallback`
/// when it has none.
pcsc::Response send(pcsc::SharedConnection& connection, const pcsc::Apdu& apdu,
                    const char* fallback) {
    pcsc::Result<pcsc::Response> answer = connection.transmit(apdu);
    if (!answer) {
        const pcsc::Error& error = answer.error();
        throw MyKadError(error.text.empty() ? fallback : "Transmission error: " + error.text,
                         transmit_cause(error));
    }
    // Such an answer is malformed, not a long read: taking it would fill a record with junk.
    if (answer->data.size() > SHORT_ANSWER_LIMIT) {
        throw MyKadError("Transmission error: The card's answer of " +
                         std::to_string(answer->data.size()) +
                         " data bytes is longer than a short APDU allows (" +
                         std::to_string(SHORT_ANSWER_LIMIT) + ").");
    }
    return std::move(*answer);
}

/// Runs one step of a chunk and raises "{step} failed at offset ..." unless SW1 is allowed.
pcsc::Response step(pcsc::SharedConnection& connection, const pcsc::Apdu& apdu, const char* name,
                    long offset, std::initializer_list<int> allowed) {
    pcsc::Response exchange = transmit(connection, apdu);
    if (!accepted(exchange.sw1, allowed)) {
        throw MyKadError(std::string(name) + " failed at offset " + offset_text(offset) +
                         " (SW=" + status_words(exchange) + ")");
    }
    return exchange;
}

}  // namespace

pcsc::Response transmit(pcsc::SharedConnection& connection, const pcsc::Apdu& apdu) {
    pcsc::Response exchange = send(connection, apdu, "APDU failed");
    if (exchange.sw1 == 0x6C) {
        if (const auto resend = with_length(apdu, exchange.sw2)) {
            exchange = send(connection, *resend, "APDU failed after length retry");
        }
    }
    if (exchange.sw1 == 0x61) {
        exchange = send(connection, get_response(exchange.sw2), "GET RESPONSE failed");
    }
    return exchange;
}

void select_jpn(pcsc::SharedConnection& connection) {
    const pcsc::Response exchange = transmit(connection, JPN_SELECT);
    if (!accepted(exchange.sw1, {0x90, 0x61})) {
        throw MyKadError(NOT_A_MYKAD, {status_words(exchange)}, Cause::Card);
    }
}

Bytes read_jpn_file(pcsc::SharedConnection& connection, int file_no, long offset, long length,
                    const ChunkObserver& on_chunk) {
    Bytes result;
    long remaining = length;
    long current = offset;
    while (remaining > 0) {
        const long chunk = std::min<long>(remaining, CHUNK_SIZE);
        step(connection, set_length(chunk), "Set Length", current, {0x91, 0x90, 0x61});
        step(connection, select_info(file_no, current, chunk), "Select Info", current,
             {0x94, 0x90, 0x61});
        const pcsc::Response read = transmit(connection, read_info(chunk));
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
