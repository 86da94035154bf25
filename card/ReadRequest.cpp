/*
 * Works out which card files a read must take. A FieldSet keeps one bit per field, set from text
 * by parse_field_list. ReadRequest::files then walks FILE_TABLE and keeps a file when the set
 * holds one of its fields, or, for the photo, when the photo choice says so.
 */
#include "card/ReadRequest.h"

namespace mykad {

std::string valid_keys() {
    std::string keys;
    for (const FieldSpec& spec : FIELD_TABLE) {
        keys += (keys.empty() ? "" : ", ") + std::string(spec.key);
    }
    return keys;
}

FieldSet FieldSet::all() {
    FieldSet set;
    set.bits_.set();
    return set;
}

void FieldSet::insert(const FieldSpec& spec) {
    bits_.set(field_index(spec));
}

bool FieldSet::contains(const FieldSpec& spec) const {
    return bits_.test(field_index(spec));
}

bool FieldSet::contains(std::string_view key) const {
    const FieldSpec* spec = find_field(key);
    return spec != nullptr && contains(*spec);
}

std::vector<std::string_view> FieldSet::keys() const {
    std::vector<std::string_view> keys;
    for (const FieldSpec& spec : FIELD_TABLE) {
        if (contains(spec)) {
            keys.push_back(spec.key);
        }
    }
    return keys;
}

bool FieldSet::needs(JpnFile file) const {
    for (const FieldSpec& spec : FIELD_TABLE) {
        if (spec.file == file && contains(spec)) {
            return true;
        }
    }
    return false;
}

// The photo depends on the photo choice alone, so a request with no fields can still take that
// file.
bool ReadRequest::reads(JpnFile file) const {
    return file == JpnFile::Photo ? photo == PhotoChoice::Read : fields.needs(file);
}

std::vector<FileSpec> ReadRequest::files() const {
    std::vector<FileSpec> taken;
    for (const FileSpec& file : FILE_TABLE) {
        // TextFirst holds the photo back from its place in the table; it is appended after the
        // loop, so it is taken once, and last.
        if (reads(file.file) && !(order == ReadOrder::TextFirst && file.file == JpnFile::Photo)) {
            taken.push_back(file);
        }
    }
    if (order == ReadOrder::TextFirst && reads(JpnFile::Photo)) {
        taken.push_back(file_spec(JpnFile::Photo));
    }
    return taken;
}

tl::expected<FieldSet, FieldListError> parse_field_list(std::string_view text) {
    FieldSet fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // With "name,nric" the first pass has start 0 and comma 4, the second start 5 and no
        // comma; the huge count is then clipped to the end of the text. After a trailing comma
        // start equals the size, which substr allows, and the empty key is refused.
        const std::string_view key = text.substr(start, comma - start);
        const FieldSpec* spec = find_field(key);
        if (spec == nullptr) {
            const std::string what =
                key.empty() ? "an empty field name" : "unknown field '" + std::string(key) + "'";
            return tl::unexpected(FieldListError{what + " (valid fields: " + valid_keys() + ")"});
        }
        fields.insert(*spec);
        if (comma == std::string_view::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

}  // namespace mykad
