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

/// Today's date on the local calendar.
std::chrono::year_month_day local_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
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

Personal parse_personal(ByteView blob) {
    return parse_personal(blob, local_today());
}

Personal parse_personal(ByteView blob, std::chrono::year_month_day today) {
    const std::string dob = _bcd_date(field(blob, 292, 4));
    return Personal{
        .name = _text(field(blob, 0, 150)),
        .gmpc_name = _text(field(blob, 150, 80)),
        .kpt_name = _text(field(blob, 230, 40)),
        .nric = _text(field(blob, 270, 13)),
        .gender = _gender_label(field(blob, 283, 1)),
        .old_ic = _text(field(blob, 284, 8)),
        .dob = dob,
        .age = _age_from_dob(dob, today),
        .birth_place = _text(field(blob, 296, 25)),
        .date_issued = _bcd_date(field(blob, 321, 4)),
        .citizenship = _text(field(blob, 325, 18)),
        .race = _text(field(blob, 343, 25)),
        .religion = _text(field(blob, 368, 11)),
    };
}

Address parse_address(ByteView blob) {
    return Address{
        .address1 = _text(field(blob, 0, 30)),
        .address2 = _text(field(blob, 30, 30)),
        .address3 = _text(field(blob, 60, 30)),
        .postcode = _bcd_postcode(field(blob, 90, 3)),
        .city = _text(field(blob, 93, 25)),
        .state = _text(field(blob, 118, 30)),
    };
}

}  // namespace mykad
