#pragma once
// A card holder's data as readable text, and its encoding into the JPN files a MyKad stores.
//
//   demo_profile()      the fictional holder of sim/demo/profile.json, photo included
//   load_profile(path)  a JSON profile file -> Profile (photo path relative to the file)
//   jpn_files(profile)  Profile -> files 1 2 4 5 6 as the card stores them, behind a 3-byte
//                       header (A0 4E, then the file number) that readers skip
//
// Encoding, as the card stores it:
//   text      ISO-8859-1 (the UTF-8 input converted), right-padded with blanks or NULs
//   dates     "yyyy-mm-dd" -> 4 BCD bytes (1985-07-21 -> 19 85 07 21); "" -> 00 00 00 00
//   postcode  5 digits -> 3 BCD bytes with a 0 filler nibble (50480 -> 50 48 00)
//   gender    one letter, L (male) or P (female)
//   photo     the JPEG at `photo_offset` of the 4000-byte photo content, zeros around it
// A value that does not fit its field, text outside Latin-1 and malformed dates or postcodes
// throw ProfileError naming the field.
//
// JSON profile keys: each stored field by its key in the field table, "photo" (a JPEG path),
// "photo_offset", "padding" ({"field": "blank"|"nul"}), and raw overrides "<field>_hex" (exact
// field bytes as hex, e.g. "dob_hex": "20000230"), with "dob_bcd", "date_issued_bcd",
// "postcode_bcd" as aliases, and "photo_raw_hex" (the whole photo content).

#include <cstddef>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "card/Fields.h"
#include "sim/Card.h"

namespace sim {

/// A profile that cannot be encoded or loaded; the message names the field or file.
class ProfileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// How a text field is filled up to its width.
enum class Padding { Blank, Nul };

/// The file numbers and content lengths a MyKad reader reads (each after the 3 header bytes), as
/// the card module's file table gives them.
inline constexpr int PERSONAL_FILE = mykad::PERSONAL_FILE;
inline constexpr int PHOTO_FILE = mykad::PHOTO_FILE;
inline constexpr int ADDRESS_FILE = mykad::ADDRESS_FILE;
inline constexpr int SOCSO_FILE = mykad::SOCSO_FILE;
inline constexpr int LOCALITY_FILE = mykad::LOCALITY_FILE;
inline constexpr std::size_t HEADER_LENGTH = mykad::FILE_HEADER;
inline constexpr std::size_t PERSONAL_LENGTH = mykad::PERSONAL_LENGTH;
inline constexpr std::size_t PHOTO_LENGTH = mykad::PHOTO_LENGTH;
inline constexpr std::size_t ADDRESS_LENGTH = mykad::ADDRESS_LENGTH;
inline constexpr std::size_t SOCSO_LENGTH = mykad::SOCSO_LENGTH;
inline constexpr std::size_t LOCALITY_LENGTH = mykad::LOCALITY_LENGTH;

/// A card holder. Each field the card stores is held under its key in the card module's field
/// table ("name", "dob", ...), so a new row there needs nothing here. Texts are UTF-8; dates
/// "yyyy-mm-dd"; a field not held, or empty, stays blank on the card.
struct Profile {
    /// Field key -> value. A key that is no stored field is refused when the card is encoded.
    std::map<std::string, std::string, std::less<>> fields;
    /// The JPEG (empty: no photo, an all-zero photo file).
    Bytes photo;
    /// Filler bytes before the JPEG in the photo content.
    std::size_t photo_offset = 0;
    /// Per-field padding, overriding the card's usual mix (see default_padding).
    std::map<std::string, Padding> padding;
    /// Exact bytes for a field, written instead of its encoded value (zero-filled to its width).
    /// Key "photo" replaces the whole photo content.
    std::map<std::string, Bytes> raw;

    /// The value of field `key`, or "" when the profile does not hold it.
    std::string field(std::string_view key) const;

    bool operator==(const Profile&) const = default;
};

/// The padding a field gets unless the profile says otherwise: blanks for names and address
/// lines, NULs for the rest.
Padding default_padding(const std::string& field);

/// The fictional demo holder, with the demo photo.
Profile demo_profile();

/// Reads a JSON profile; a relative "photo" path is taken from the profile's folder.
Profile load_profile(const std::filesystem::path& path);

/// Parses a JSON profile text; a relative "photo" path is taken from `base_dir`.
Profile parse_profile(const std::string& json_text, const std::filesystem::path& base_dir);

/// The JPN files 1 2 4 5 6 holding `profile`, each with its 3 header bytes.
JpnFiles jpn_files(const Profile& profile);

/// The folder holding the demo profile and photo (the source tree's sim/demo).
std::filesystem::path demo_dir();

}  // namespace sim
