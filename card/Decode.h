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
//   decode_file      one file's blob -> its fields of the record, as FIELD_TABLE lays them out
//   parse_personal   the 421-byte personal blob -> a record of its 13 fields (age on today's date
//                    or a given one)
//   parse_address    the 148-byte address blob -> a record of its 6 fields

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "card/Fields.h"
#include "card/MyKadData.h"
#include "pcsc/Bytes.h"

namespace mykad {

using pcsc::Bytes;
using ByteView = std::span<const std::uint8_t>;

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
/// Sets the fields that `file` holds in `record` from the file's blob (blob offset 0 = file offset
/// 3), the age counted up to `today`; the photo file sets the photo. Other fields stay as they
/// are. Short blobs give short or empty fields.
void decode_file(JpnFile file, ByteView blob, MyKadData& record, std::chrono::year_month_day today);
/// The date on the local calendar (the TZ of the process) at the moment `when`.
std::chrono::year_month_day local_date(std::time_t when);
/// Today's date on the local calendar, the date ages are counted up to.
std::chrono::year_month_day local_today();
/// The personal blob's 13 fields, in a record whose other fields are empty.
MyKadData parse_personal(ByteView blob);
/// parse_personal with the age counted up to `today`.
MyKadData parse_personal(ByteView blob, std::chrono::year_month_day today);
/// The address blob's 6 fields, in a record whose other fields are empty.
MyKadData parse_address(ByteView blob);

}  // namespace mykad
