#pragma once
// What a read is asked for: a set of the 21 fields, and the photo or not. A read takes only the
// files that hold what was asked.
//
//   FieldSet               a set over FIELD_TABLE; all() by default
//   PhotoChoice            whether the photo file is read
//   ReadOrder              the card's order, or the text files first and the photo last
//   ReadRequest            the fields, the photo choice and the order of one read
//   parse_field_list(txt)  "name,nric" -> FieldSet, or an error text listing the valid keys
//   valid_keys()           "name, gmpc_name, ..., locality", for every message that lists them

#include <bitset>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "card/Fields.h"

namespace mykad {

/// A set of fields of FIELD_TABLE.
class FieldSet {
  public:
    /// The empty set.
    FieldSet() = default;
    /// Every field.
    static FieldSet all();

    /// Adds `spec`, a row of FIELD_TABLE.
    void insert(const FieldSpec& spec);
    bool contains(const FieldSpec& spec) const;
    /// Whether the field with this key is in the set; false for a key that names no field.
    bool contains(std::string_view key) const;
    /// Whether any field of the set is held in `file`.
    bool needs(JpnFile file) const;
    bool empty() const { return bits_.none(); }
    std::size_t size() const { return bits_.count(); }
    /// The keys of the set's fields, in record order.
    std::vector<std::string_view> keys() const;

    bool operator==(const FieldSet&) const = default;

  private:
    std::bitset<FIELD_COUNT> bits_;
};

/// Whether a read takes the photo file.
enum class PhotoChoice { Read, Skip };

/// The order in which a read takes its files.
enum class ReadOrder {
    Card,       // FILE_TABLE's order: personal, photo, address, SOCSO, locality
    TextFirst,  // the text files first and the photo last: at a real card's pace the photo is
                // most of the read, and a counter's clerk works from the text meanwhile
};

/// One read's request: by default every field and the photo in the card's order, which is the
/// whole card.
struct ReadRequest {
    FieldSet fields = FieldSet::all();
    PhotoChoice photo = PhotoChoice::Read;
    ReadOrder order = ReadOrder::Card;

    /// Whether the read takes `file`: the photo file for the photo, any other for its fields.
    bool reads(JpnFile file) const;
    /// The files the read takes, in the order it takes them.
    std::vector<FileSpec> files() const;
    bool operator==(const ReadRequest&) const = default;
};

/// A field list that names something other than fields; `message` says what and lists the keys.
struct FieldListError {
    std::string message;
    bool operator==(const FieldListError&) const = default;
};

/// "name, gmpc_name, ..., locality": the keys a field list may hold, in record order.
std::string valid_keys();

/// A comma-separated list of field keys, exactly as FIELD_TABLE writes them, as a FieldSet. An
/// empty list, an empty item or an unknown key gives an error whose message lists the valid keys.
tl::expected<FieldSet, FieldListError> parse_field_list(std::string_view text);

}  // namespace mykad
