#pragma once
// The one table of the identity record's fields and of the JPN files that hold them. The record's
// mapping, the decoders, the field selection of a read, the window's field list and the virtual
// card's encoding are all driven by it: a new field is one new row of FIELD_TABLE.
//
//   JpnFile       the JPN files a read takes, by their number on the card
//   FILE_TABLE    each file with the number of bytes read from it, in the order of a read
//   FIELD_TABLE   the 21 fields in record order: key, window label, file, slice, decoder, member
//   find_field    the row of a key, or null

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "card/MyKadData.h"
#include "card/Translatable.h"

namespace mykad {

/// The JPN files a read takes; the value is the file's number on the card.
enum class JpnFile { Personal = 1, Photo = 2, Address = 4, Socso = 5, Locality = 6 };

/// Every read starts at this file offset: the first three bytes of a JPN file are a header.
inline constexpr long FILE_HEADER = 3;

/// What a failed read of a file does to the whole read.
enum class OnFailure {
    EndRead,     // the read fails
    LeaveEmpty,  // not every card answers for it: its fields stay empty and the read goes on
};

/// One JPN file: how many bytes a read takes from it (after the header), what it is called where
/// a person sees it, and what a failure to read it means.
struct FileSpec {
    JpnFile file;
    long length;
    const char* name;
    OnFailure on_failure;
};

/// The files in the order a full read takes them. JPN file 3 is never read.
inline constexpr std::array<FileSpec, 5> FILE_TABLE{{
    {JpnFile::Personal, 421, "personal", OnFailure::EndRead},
    {JpnFile::Photo, 4000, "photo", OnFailure::EndRead},
    {JpnFile::Address, 148, "address", OnFailure::EndRead},
    {JpnFile::Socso, 9, "SOCSO", OnFailure::LeaveEmpty},
    {JpnFile::Locality, 10, "locality", OnFailure::LeaveEmpty},
}};

/// The row of FILE_TABLE for `file`.
constexpr const FileSpec& file_spec(JpnFile file) {
    for (const FileSpec& spec : FILE_TABLE) {
        if (spec.file == file) {
            return spec;
        }
    }
    // A throw is no constant expression: a JpnFile without a row fails the build wherever
    // file_spec is evaluated in it, as the lengths below are, one for every JpnFile.
    throw std::logic_error("a JpnFile without a row in FILE_TABLE");
}

inline constexpr int PERSONAL_FILE = static_cast<int>(JpnFile::Personal);
inline constexpr long PERSONAL_LENGTH = file_spec(JpnFile::Personal).length;
inline constexpr int PHOTO_FILE = static_cast<int>(JpnFile::Photo);
inline constexpr long PHOTO_LENGTH = file_spec(JpnFile::Photo).length;
inline constexpr int ADDRESS_FILE = static_cast<int>(JpnFile::Address);
inline constexpr long ADDRESS_LENGTH = file_spec(JpnFile::Address).length;
inline constexpr int SOCSO_FILE = static_cast<int>(JpnFile::Socso);
inline constexpr long SOCSO_LENGTH = file_spec(JpnFile::Socso).length;
inline constexpr int LOCALITY_FILE = static_cast<int>(JpnFile::Locality);
inline constexpr long LOCALITY_LENGTH = file_spec(JpnFile::Locality).length;

/// How a field's bytes become its value.
enum class Decoder {
    Text,         // padded ISO-8859-1 text
    Gender,       // one letter: L Male, P Female
    BcdDate,      // four packed-decimal bytes, yyyy mm dd
    BcdPostcode,  // three packed-decimal bytes, five digits and a filler nibble
    AgeFromDob,   // no bytes of its own: whole years since the date of birth
};

/// Where a field lies in its file's content (offset 0 is the first byte after the header).
struct Slice {
    long offset;
    long length;  // REST_OF_FILE: everything the read of the file brought from `offset` on
};

/// A slice length meaning "to the end of what was read": SOCSO and locality are taken whole.
inline constexpr long REST_OF_FILE = std::numeric_limits<long>::max();

/// The record member that holds a field's value.
using FieldMember = std::variant<std::string MyKadData::*, std::optional<int> MyKadData::*>;

/// One field of the identity record.
struct FieldSpec {
    const char* key;    // its key in as_dict and the JSON output
    const char* label;  // its label in the window, in English (translation context "Fields")
    JpnFile file;       // the file that holds it (for the age: the file of the date of birth)
    std::optional<Slice> slice;  // none for a field computed from another one
    Decoder decoder;
    FieldMember member;
};

/// The 21 fields, in record order.
inline constexpr std::array<FieldSpec, 21> FIELD_TABLE{{
    {"name", QT_TRANSLATE_NOOP("Fields", "Name"), JpnFile::Personal, Slice{0, 150}, Decoder::Text,
     &MyKadData::name},
    {"gmpc_name", QT_TRANSLATE_NOOP("Fields", "GMPC name"), JpnFile::Personal, Slice{150, 80},
     Decoder::Text, &MyKadData::gmpc_name},
    {"kpt_name", QT_TRANSLATE_NOOP("Fields", "KPT name"), JpnFile::Personal, Slice{230, 40},
     Decoder::Text, &MyKadData::kpt_name},
    {"nric", QT_TRANSLATE_NOOP("Fields", "NRIC"), JpnFile::Personal, Slice{270, 13}, Decoder::Text,
     &MyKadData::nric},
    {"gender", QT_TRANSLATE_NOOP("Fields", "Gender"), JpnFile::Personal, Slice{283, 1},
     Decoder::Gender, &MyKadData::gender},
    {"old_ic", QT_TRANSLATE_NOOP("Fields", "Old IC"), JpnFile::Personal, Slice{284, 8},
     Decoder::Text, &MyKadData::old_ic},
    {"dob", QT_TRANSLATE_NOOP("Fields", "Date of birth"), JpnFile::Personal, Slice{292, 4},
     Decoder::BcdDate, &MyKadData::dob},
    {"age", QT_TRANSLATE_NOOP("Fields", "Age"), JpnFile::Personal, std::nullopt,
     Decoder::AgeFromDob, &MyKadData::age},
    {"birth_place", QT_TRANSLATE_NOOP("Fields", "Birth place"), JpnFile::Personal, Slice{296, 25},
     Decoder::Text, &MyKadData::birth_place},
    {"date_issued", QT_TRANSLATE_NOOP("Fields", "Date issued"), JpnFile::Personal, Slice{321, 4},
     Decoder::BcdDate, &MyKadData::date_issued},
    {"citizenship", QT_TRANSLATE_NOOP("Fields", "Citizenship"), JpnFile::Personal, Slice{325, 18},
     Decoder::Text, &MyKadData::citizenship},
    {"race", QT_TRANSLATE_NOOP("Fields", "Race"), JpnFile::Personal, Slice{343, 25}, Decoder::Text,
     &MyKadData::race},
    {"religion", QT_TRANSLATE_NOOP("Fields", "Religion"), JpnFile::Personal, Slice{368, 11},
     Decoder::Text, &MyKadData::religion},
    {"address1", QT_TRANSLATE_NOOP("Fields", "Address 1"), JpnFile::Address, Slice{0, 30},
     Decoder::Text, &MyKadData::address1},
    {"address2", QT_TRANSLATE_NOOP("Fields", "Address 2"), JpnFile::Address, Slice{30, 30},
     Decoder::Text, &MyKadData::address2},
    {"address3", QT_TRANSLATE_NOOP("Fields", "Address 3"), JpnFile::Address, Slice{60, 30},
     Decoder::Text, &MyKadData::address3},
    {"postcode", QT_TRANSLATE_NOOP("Fields", "Postcode"), JpnFile::Address, Slice{90, 3},
     Decoder::BcdPostcode, &MyKadData::postcode},
    {"city", QT_TRANSLATE_NOOP("Fields", "City"), JpnFile::Address, Slice{93, 25}, Decoder::Text,
     &MyKadData::city},
    {"state", QT_TRANSLATE_NOOP("Fields", "State"), JpnFile::Address, Slice{118, 30}, Decoder::Text,
     &MyKadData::state},
    {"socso", QT_TRANSLATE_NOOP("Fields", "SOCSO"), JpnFile::Socso, Slice{0, REST_OF_FILE},
     Decoder::Text, &MyKadData::socso},
    {"locality", QT_TRANSLATE_NOOP("Fields", "Locality"), JpnFile::Locality, Slice{0, REST_OF_FILE},
     Decoder::Text, &MyKadData::locality},
}};

// Every field's file is read: file_spec fails the build for a file without a row.
static_assert([] {
    for (const FieldSpec& spec : FIELD_TABLE) {
        static_cast<void>(file_spec(spec.file));
    }
    return true;
}());

/// The number of fields, the size of every per-field collection.
inline constexpr std::size_t FIELD_COUNT = FIELD_TABLE.size();

/// The row of FIELD_TABLE whose key is `key`, or null.
constexpr const FieldSpec* find_field(std::string_view key) {
    for (const FieldSpec& spec : FIELD_TABLE) {
        if (key == spec.key) {
            return &spec;
        }
    }
    return nullptr;
}

/// The position of `spec` in FIELD_TABLE.
constexpr std::size_t field_index(const FieldSpec& spec) {
    return static_cast<std::size_t>(&spec - FIELD_TABLE.data());
}

}  // namespace mykad
