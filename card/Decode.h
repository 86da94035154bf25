#pragma once
// What the JPN files hold and where, and the decoders that turn card bytes into text.
// Pure computation: nothing here touches the card or raises. Text comes out as UTF-8.
//
//   _text            padded ISO-8859-1 field -> text, whitespace runs folded to one blank
//   _bcd_date        19 85 07 21 -> "1985-07-21"; "" for 00 00 00 00 or fewer than 4 bytes
//   _bcd_postcode    50 48 00 -> "50480"; "" for fewer than 3 bytes
//   _age_from_dob    "1985-07-21" -> whole years on today's local date; none if not a real date
//   _gender_label    'L' -> "Male", 'P' -> "Female", else the text or "Unknown"
//   _extract_jpeg    the bytes from the first FF D8 through the last FF D9
//   parse_personal   the 421-byte personal blob -> Personal (age on today's date or a given one)
//   parse_address    the 148-byte address blob -> Address

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pcsc/API.h"

namespace mykad {

using pcsc::Bytes;
using ByteView = std::span<const std::uint8_t>;

/// Every read starts at this file offset: the first three bytes of a JPN file are a header.
inline constexpr long FILE_HEADER = 3;
inline constexpr int PERSONAL_FILE = 1;
inline constexpr long PERSONAL_LENGTH = 421;
inline constexpr int PHOTO_FILE = 2;
inline constexpr long PHOTO_LENGTH = 4000;
inline constexpr int ADDRESS_FILE = 4;
inline constexpr long ADDRESS_LENGTH = 148;
inline constexpr int SOCSO_FILE = 5;
inline constexpr long SOCSO_LENGTH = 9;
inline constexpr int LOCALITY_FILE = 6;
inline constexpr long LOCALITY_LENGTH = 10;

/// The personal file's fields, in the file's table order.
struct Personal {
    std::string name, gmpc_name, kpt_name, nric, gender, old_ic, dob;
    std::optional<int> age;
    std::string birth_place, date_issued, citizenship, race, religion;
    bool operator==(const Personal&) const = default;
};

/// The address file's fields, in the file's table order.
struct Address {
    std::string address1, address2, address3, postcode, city, state;
    bool operator==(const Address&) const = default;
};

/// Latin-1 bytes to UTF-8 text; NUL becomes a blank, whitespace runs become one blank, trimmed.
std::string _text(ByteView bytes);
/// A packed-decimal date as "yyyy-mm-dd" (nibbles above 9 as a-f), or "".
std::string _bcd_date(ByteView bytes);
/// A packed-decimal postcode as its first five digits, or "".
std::string _bcd_postcode(ByteView bytes);
/// Whole years from `dob` to today's local date; none unless `dob` is a real Gregorian date.
std::optional<int> _age_from_dob(std::string_view dob);
/// Whole years from `dob` to `today`; none unless `dob` is a real Gregorian date.
std::optional<int> _age_from_dob(std::string_view dob, std::chrono::year_month_day today);
/// "Male" for L, "Female" for P, otherwise the decoded text or "Unknown" when that is empty.
std::string _gender_label(ByteView bytes);
/// The JPEG inside a photo blob: first FF D8 through last FF D9 (or to the end); empty if none.
Bytes _extract_jpeg(ByteView bytes);
/// Decodes the personal blob (blob offset 0 = file offset 3). Short blobs give empty fields.
Personal parse_personal(ByteView blob);
/// parse_personal with the age counted up to `today`.
Personal parse_personal(ByteView blob, std::chrono::year_month_day today);
/// Decodes the address blob (blob offset 0 = file offset 3). Short blobs give empty fields.
Address parse_address(ByteView blob);

}  // namespace mykad
