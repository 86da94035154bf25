#include "card/Decode.h"

#include <algorithm>
#include <ctime>
#include <iterator>

namespace mykad {
namespace {

/// The part of `blob` at [offset, offset + length), cut short or empty where the blob ends.
ByteView field(ByteView blob, std::size_t offset, std::size_t length) {
    if (offset >= blob.size()) {
        return {};
    }
    return blob.subspan(offset, std::min(length, blob.size() - offset));
}

/// The characters that separate words on the card: ASCII and Latin-1 whitespace, NUL included
/// because the card pads its fields with it.
bool is_blank(std::uint8_t byte) {
    return byte == 0x00 || (byte >= 0x09 && byte <= 0x0D) || (byte >= 0x1C && byte <= 0x20) ||
           byte == 0x85 || byte == 0xA0;
}

/// Appends one Latin-1 character as UTF-8: bytes 80 to FF take two bytes.
void append_latin1(std::string& out, std::uint8_t byte) {
    if (byte < 0x80) {
        out.push_back(static_cast<char>(byte));
    } else {
        out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
        out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
}

/// The bytes as lower-case hexadecimal, two digits each.
std::string lower_hex(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

/// The value of a run of decimal digits; none if any character is not one.
std::optional<int> decimal(std::string_view digits) {
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

/// A "yyyy-mm-dd" text as a real Gregorian date between the years 1 and 9999; none otherwise.
std::optional<std::chrono::year_month_day> parse_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const auto year = decimal(text.substr(0, 4));
    const auto month = decimal(text.substr(5, 2));
    const auto day = decimal(text.substr(8, 2));
    if (!year || !month || !day || *year < 1) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{*year},
                                           std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    if (!date.ok()) {
        return std::nullopt;
    }
    return date;
}

/// The text value of a field's bytes; the age has no bytes and is not decoded here.
std::string decode(Decoder decoder, ByteView bytes) {
    switch (decoder) {
        case Decoder::Gender:
            return _gender_label(bytes);
        case Decoder::BcdDate:
            return _bcd_date(bytes);
        case Decoder::BcdPostcode:
            return _bcd_postcode(bytes);
        case Decoder::Text:
        case Decoder::AgeFromDob:
            break;
    }
    return _text(bytes);
}

}  // namespace

std::string _text(ByteView bytes) {
    std::string out;
    out.reserve(bytes.size());
    bool pending_blank = false;
    for (std::uint8_t byte : bytes) {
        if (is_blank(byte)) {
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) {
            out.push_back(' ');
            pending_blank = false;
        }
        append_latin1(out, byte);
    }
    return out;
}

std::string _bcd_date(ByteView bytes) {
    // A card leaves a date it does not hold as four zero bytes.
    static constexpr std::uint8_t unset[] = {0x00, 0x00, 0x00, 0x00};
    if (bytes.size() < 4 ||
        std::equal(bytes.begin(), bytes.end(), std::begin(unset), std::end(unset))) {
        return {};
    }
    const std::string digits = lower_hex(bytes.first(4));
    return digits.substr(0, 4) + '-' + digits.substr(4, 2) + '-' + digits.substr(6, 2);
}

std::string _bcd_postcode(ByteView bytes) {
    if (bytes.size() < 3) {
        return {};
    }
    return lower_hex(bytes.first(3)).substr(0, 5);
}

std::optional<int> _age_from_dob(std::string_view dob) {
    return _age_from_dob(dob, local_today());
}

std::optional<int> _age_from_dob(std::string_view dob, std::chrono::year_month_day today) {
    const auto born = parse_date(dob);
    if (!born) {
        return std::nullopt;
    }
    int age = static_cast<int>(today.year()) - static_cast<int>(born->year());
    const auto month_day = [](const std::chrono::year_month_day& date) {
        return std::pair{static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day())};
    };
    if (month_day(today) < month_day(*born)) {
        --age;
    }
    return age;
}

std::string _gender_label(ByteView bytes) {
    if (!bytes.empty() && bytes.front() == 'L') {
        return "Male";
    }
    if (!bytes.empty() && bytes.front() == 'P') {
        return "Female";
    }
    std::string text = _text(bytes);
    return text.empty() ? "Unknown" : text;
}

Bytes _extract_jpeg(ByteView bytes) {
    static constexpr std::uint8_t start_marker[] = {0xFF, 0xD8};
    static constexpr std::uint8_t end_marker[] = {0xFF, 0xD9};
    const auto start =
        std::search(bytes.begin(), bytes.end(), std::begin(start_marker), std::end(start_marker));
    if (start == bytes.end()) {
        return {};
    }
    // Filler after the image may itself hold FF D9, so the image ends at the last one.
    const auto last_end =
        std::find_end(bytes.begin(), bytes.end(), std::begin(end_marker), std::end(end_marker));
    const auto stop = (last_end == bytes.end() || last_end < start) ? bytes.end() : last_end + 2;
    return Bytes(start, stop);
}

std::chrono::year_month_day local_date(std::time_t when) {
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

std::chrono::year_month_day local_today() {
    return local_date(std::time(nullptr));
}

void decode_file(JpnFile file, ByteView blob, MyKadData& record,
                 std::chrono::year_month_day today) {
    if (file == JpnFile::Photo) {
        record.photo_jpeg = _extract_jpeg(blob);
        return;
    }
    // The table lists the date of birth before the age, so the age sees the decoded date.
    for (const FieldSpec& spec : FIELD_TABLE) {
        if (spec.file != file) {
            continue;
        }
        if (spec.decoder == Decoder::AgeFromDob) {
            record.*std::get<std::optional<int> MyKadData::*>(spec.member) =
                _age_from_dob(record.dob, today);
            continue;
        }
        const ByteView bytes = field(blob, static_cast<std::size_t>(spec.slice->offset),
                                     static_cast<std::size_t>(spec.slice->length));
        record.*std::get<std::string MyKadData::*>(spec.member) = decode(spec.decoder, bytes);
    }
}

MyKadData parse_personal(ByteView blob) {
    return parse_personal(blob, local_today());
}

MyKadData parse_personal(ByteView blob, std::chrono::year_month_day today) {
    MyKadData record;
    decode_file(JpnFile::Personal, blob, record, today);
    return record;
}

MyKadData parse_address(ByteView blob) {
    MyKadData record;
    decode_file(JpnFile::Address, blob, record, local_today());
    return record;
}

}  // namespace mykad
