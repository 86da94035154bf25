// The decoders and the JSON output over arbitrary card files: no crash, every text field is
// clean UTF-8, the photo is the JPEG span the blob holds, and the tool's JSON parses back to the
// record.
//
// Input: the personal, address, SOCSO and locality blobs, each behind a two-byte little-endian
// length (cut short where the input ends), then the photo blob, which takes the rest.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "card/Decode.h"
#include "card/MyKadData.h"
#include "tests/fuzz/checks.h"

namespace {

using mykad::Bytes;
using mykad::ByteView;

/// A fixed "today", so that a finding about the age replays the same way on any day.
constexpr std::chrono::year_month_day TODAY{std::chrono::year{2024}, std::chrono::month{6},
                                            std::chrono::day{15}};

struct Blobs {
    ByteView personal, address, socso, locality, photo;
};

/// Takes a length-prefixed blob off the front of `input`.
ByteView take_blob(ByteView& input) {
    const std::size_t prefix = std::min<std::size_t>(input.size(), 2);
    std::size_t length = 0;
    for (std::size_t i = 0; i < prefix; ++i) {
        length |= std::size_t{input[i]} << (8 * i);
    }
    input = input.subspan(prefix);
    length = std::min(length, input.size());
    const ByteView blob = input.first(length);
    input = input.subspan(length);
    return blob;
}

Blobs split(ByteView input) {
    Blobs blobs;
    blobs.personal = take_blob(input);
    blobs.address = take_blob(input);
    blobs.socso = take_blob(input);
    blobs.locality = take_blob(input);
    blobs.photo = input;
    return blobs;
}

/// Where the two bytes FF `second` first stand in `bytes`, or its end.
ByteView::iterator find_marker(ByteView bytes, std::uint8_t second) {
    const std::array<std::uint8_t, 2> marker{0xFF, second};
    return std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
}

bool is_lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool is_decimal(char c) {
    return c >= '0' && c <= '9';
}

/// The JPEG is the blob from its first FF D8 to its last FF D9 (or to its end when no FF D9
/// follows the start); empty when there is no FF D8.
void check_photo(ByteView blob, const Bytes& photo) {
    const auto start = find_marker(blob, 0xD8);
    if (start == blob.end()) {
        fuzz::require(photo.empty(), "photo: bytes without a start-of-image marker");
        return;
    }
    const ByteView from_start(start, blob.end());
    fuzz::require(photo.size() >= 2 && photo.size() <= from_start.size() &&
                      std::equal(photo.begin(), photo.end(), from_start.begin()),
                  "photo: not the blob from its first start-of-image marker on");
    const ByteView after = from_start.subspan(photo.size());
    if (!after.empty()) {
        fuzz::require(photo.size() >= 4 && photo[photo.size() - 2] == 0xFF &&
                          photo.back() == 0xD9 && find_marker(after, 0xD9) == after.end(),
                      "photo: does not end at the last end-of-image marker");
    }
}

/// "yyyy-mm-dd" with lower-case hexadecimal digits, or empty.
void check_date(std::string_view field, std::string_view date) {
    if (date.empty()) {
        return;
    }
    bool shaped = date.size() == 10;
    for (std::size_t i = 0; shaped && i < date.size(); ++i) {
        shaped = (i == 4 || i == 7) ? date[i] == '-' : is_lower_hex(date[i]);
    }
    fuzz::require(shaped, std::string(field) + ": not yyyy-mm-dd");
}

/// An age only for a real date, and then whole years up to TODAY.
void check_age(const std::string& dob, std::optional<int> age) {
    if (!age) {
        return;
    }
    const std::string digits =
        dob.size() == 10 ? dob.substr(0, 4) + dob.substr(5, 2) + dob.substr(8, 2) : "";
    fuzz::require(digits.size() == 8 && std::all_of(digits.begin(), digits.end(), is_decimal),
                  "age: given for a date of birth that is not decimal");
    const int year = std::stoi(digits.substr(0, 4));
    const std::chrono::year_month_day born{
        std::chrono::year{year},
        std::chrono::month{static_cast<unsigned>(std::stoi(digits.substr(4, 2)))},
        std::chrono::day{static_cast<unsigned>(std::stoi(digits.substr(6, 2)))}};
    fuzz::require(year >= 1 && born.ok(), "age: given for a date that does not exist");
    const int years = static_cast<int>(TODAY.year()) - year;
    fuzz::require(*age == years || *age == years - 1, "age: not the whole years up to today");
}

void check_texts(const mykad::MyKadData& record) {
    const std::array<std::pair<std::string_view, const std::string*>, 17> texts{{
        {"name", &record.name},
        {"gmpc_name", &record.gmpc_name},
        {"kpt_name", &record.kpt_name},
        {"nric", &record.nric},
        {"gender", &record.gender},
        {"old_ic", &record.old_ic},
        {"birth_place", &record.birth_place},
        {"citizenship", &record.citizenship},
        {"race", &record.race},
        {"religion", &record.religion},
        {"address1", &record.address1},
        {"address2", &record.address2},
        {"address3", &record.address3},
        {"city", &record.city},
        {"state", &record.state},
        {"socso", &record.socso},
        {"locality", &record.locality},
    }};
    for (const auto& [field, text] : texts) {
        fuzz::check_card_text(field, *text);
    }
    fuzz::require(!record.gender.empty(), "gender: empty instead of Unknown");
    check_date("dob", record.dob);
    check_date("date_issued", record.date_issued);
    check_age(record.dob, record.age);
    fuzz::require(record.postcode.empty() ||
                      (record.postcode.size() == 5 &&
                       std::all_of(record.postcode.begin(), record.postcode.end(), is_lower_hex)),
                  "postcode: not five lower-case hexadecimal digits");
}

/// Text decoding keeps every byte that is not whitespace, in order, each as its own character.
void check_text_keeps_bytes(ByteView blob, const std::string& text) {
    std::u32string expected;
    for (std::uint8_t byte : blob) {
        const bool blank = byte == 0x00 || (byte >= 0x09 && byte <= 0x0D) ||
                           (byte >= 0x1C && byte <= 0x20) || byte == 0x85 || byte == 0xA0;
        if (!blank) {
            expected.push_back(byte);
        }
    }
    std::u32string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == ' ') {
            continue;
        }
        if (lead < 0x80) {
            kept.push_back(lead);
        } else {
            fuzz::require(lead == 0xC2 || lead == 0xC3, "text: a character above FF");
            kept.push_back(((lead & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
        }
    }
    fuzz::require(kept == expected, "text: a byte was lost, added or changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Blobs blobs = split(ByteView(data, size));

    mykad::MyKadData record;
    mykad::decode_file(mykad::JpnFile::Personal, blobs.personal, record, TODAY);
    mykad::decode_file(mykad::JpnFile::Photo, blobs.photo, record, TODAY);
    mykad::decode_file(mykad::JpnFile::Address, blobs.address, record, TODAY);
    mykad::decode_file(mykad::JpnFile::Socso, blobs.socso, record, TODAY);
    mykad::decode_file(mykad::JpnFile::Locality, blobs.locality, record, TODAY);

    check_text_keeps_bytes(blobs.socso, record.socso);
    check_text_keeps_bytes(blobs.locality, record.locality);
    check_photo(blobs.photo, record.photo_jpeg);

    check_texts(record);
    fuzz::check_record_json(record);

    const nlohmann::ordered_json with_photo = record.as_dict(mykad::IncludePhoto::Yes);
    fuzz::require(with_photo.size() == 22 &&
                      std::prev(with_photo.end()).key() == "photo_jpeg_bytes" &&
                      *std::prev(with_photo.end()) == record.photo_jpeg.size(),
                  "as_dict: photo_jpeg_bytes is not the 22nd member with the photo's length");
    return 0;
}
