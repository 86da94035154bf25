/*
 * Turns a JSON profile into the byte images of the card's files. parse_profile hands each key to
 * apply_key, which fills the maps and photo members of a Profile, and then runs jpn_files once as
 * a check. jpn_files does the encoding: it lays out each file as header plus zeroed content, has
 * encode turn each field into bytes, and copies them to the place given by FIELDS, a layout
 * derived from the card module's tables. Raw overrides win over readable values. Bad input ends in
 * a ProfileError, to which load_profile adds the path of the profile.
 */
#include "sim/Profile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace sim {

namespace {

// Chooses the encoder in encode, and decides whether apply_key accepts a "_bcd" key for the field.
enum class Kind { Text, Date, Postcode };

// Where one field of the profile lives on the card.
struct Field {
    // The JSON key of the field, and also its key in the fields, raw and padding maps of a
    // Profile.
    const char* name;
    int file;
    std::size_t offset;  // within the file's content, after the header
    std::size_t length;
    Kind kind;
};

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a decoder is added.
constexpr Kind kind_of(mykad::Decoder decoder) {
    switch (decoder) {
        case mykad::Decoder::BcdDate:
            return Kind::Date;
        case mykad::Decoder::BcdPostcode:
            return Kind::Postcode;
        case mykad::Decoder::Text:
        case mykad::Decoder::Gender:  // stored as its letter
        case mykad::Decoder::AgeFromDob:
            break;
    }
    return Kind::Text;
}

// The fields with bytes of their own on the card (the age has none).
constexpr std::size_t STORED_FIELDS = static_cast<std::size_t>(
    std::count_if(mykad::FIELD_TABLE.begin(), mykad::FIELD_TABLE.end(),
                  [](const mykad::FieldSpec& spec) { return spec.slice.has_value(); }));

// The card's layout, as the card module's field table gives it: every field with bytes of its
// own, a field taken whole filling its file.
const std::array<Field, STORED_FIELDS> FIELDS = [] {
    std::array<Field, STORED_FIELDS> fields{};
    std::size_t next = 0;
    for (const mykad::FieldSpec& spec : mykad::FIELD_TABLE) {
        // This must be the same test that STORED_FIELDS counts with: then next ends exactly at the
        // size of the array. With more matches than counted, at() would throw.
        if (!spec.slice) {
            continue;
        }
        const auto offset = static_cast<std::size_t>(spec.slice->offset);
        // A field without a fixed length runs from its offset to the end of its file: at offset 3
        // in a file of 10 bytes it gets 7.
        const std::size_t length =
            spec.slice->length == mykad::REST_OF_FILE
                ? static_cast<std::size_t>(mykad::file_spec(spec.file).length) - offset
                : static_cast<std::size_t>(spec.slice->length);
        fields.at(next++) =
            Field{spec.key, static_cast<int>(spec.file), offset, length, kind_of(spec.decoder)};
    }
    return fields;
}();

// Returns null for an unknown name, which callers use to refuse misspelt keys. The pointer leads
// into FIELDS, so it stays valid while the program runs.
const Field* find_field(std::string_view name) {
    const auto* it =
        std::find_if(FIELDS.begin(), FIELDS.end(), [&](const Field& f) { return f.name == name; });
    return it == FIELDS.end() ? nullptr : it;
}

// Being noreturn, it lets callers go on after a failed check without a return of their own.
[[noreturn]] void fail(std::string_view field, const std::string& why) {
    throw ProfileError("field \"" + std::string(field) + "\": " + why);
}

std::string hex_code_point(char32_t c) {
    std::ostringstream out;
    out << "U+" << std::uppercase << std::hex;
    // The width holds for the next output only, so it is set after "U+" is written. It is a
    // minimum: 0x20AC gives U+20AC, 0x141 gives U+0141, and 0x1F600 keeps its five digits.
    out.width(4);
    out.fill('0');
    out << static_cast<std::uint32_t>(c);
    return out.str();
}

// UTF-8 to ISO-8859-1. Written by hand: the only converters at hand (iconv, Qt) would bring a
// dependency or locale state into test infrastructure for twenty lines.
Bytes latin1(std::string_view field, std::string_view utf8) {
    Bytes out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // Counts the continuation bytes that follow the lead byte; 4 marks a byte that cannot
        // start a character. C0 and C1 fall there because they could only begin overlong forms of
        // ASCII.
        const std::size_t extra = lead < 0x80                    ? 0
                                  : lead >= 0xC2 && lead <= 0xDF ? 1
                                  : lead >= 0xE0 && lead <= 0xEF ? 2
                                  : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                                 : 4;
        // The second test catches a character cut off by the end of the text, so the loop below
        // never reads past it: a lone C3 at the end leaves 1 byte where 2 are needed.
        if (extra > 3 || utf8.size() - i <= extra) {
            fail(field, "is not valid UTF-8");
        }
        // The mask keeps the payload bits of the lead byte: 0x1F for one continuation byte, 0x0F
        // for two, 0x07 for three.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                fail(field, "is not valid UTF-8");
            }
            // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes 0xC0 | 0x29 =
            // 0xE9.
            c = (c << 6) | (next & 0x3F);
        }
        // Refuses overlong forms; without this E0 83 A9 would pass as 0xE9. Surrogates and values
        // above U+10FFFF are not tested here, but they exceed 0xFF and so fail the next check.
        if ((extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000)) {
            fail(field, "is not valid UTF-8");
        }
        if (c > 0xFF) {
            fail(field, "character " + hex_code_point(c) + " (\"" +
                            std::string(utf8.substr(i, extra + 1)) +
                            "\") cannot be stored: the card holds ISO-8859-1 text");
        }
        out.push_back(static_cast<std::uint8_t>(c));
        i += extra + 1;
    }
    return out;
}

// Both characters must be decimal digits, which callers check first: '4' and '7' give 0x47.
std::uint8_t bcd_pair(char high, char low) {
    return static_cast<std::uint8_t>(((high - '0') << 4) | (low - '0'));
}

// True for an empty text, so callers check the length themselves.
bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "yyyy-mm-dd" -> yy yy mm dd in BCD; "" -> 00 00 00 00.
Bytes bcd_date(std::string_view field, std::string_view date) {
    // A date missing from the profile also arrives here as an empty string.
    if (date.empty()) {
        return Bytes(4, 0);
    }
    // The length is tested first, which keeps the indexes and substr calls after it in range.
    const bool shaped = date.size() == 10 && date[4] == '-' && date[7] == '-' &&
                        all_digits(date.substr(0, 4)) && all_digits(date.substr(5, 2)) &&
                        all_digits(date.substr(8, 2));
    if (!shaped) {
        fail(field, "\"" + std::string(date) + "\" is not a date of the form yyyy-mm-dd");
    }
    const auto number = [&](std::size_t at, std::size_t n) {
        return std::stoi(std::string(date.substr(at, n)));
    };
    const std::chrono::year_month_day ymd{std::chrono::year{number(0, 4)},
                                          std::chrono::month{static_cast<unsigned>(number(5, 2))},
                                          std::chrono::day{static_cast<unsigned>(number(8, 2))}};
    // Catches dates that have the right shape but do not exist, such as 2023-02-29 or a month 00.
    if (!ymd.ok()) {
        fail(field, "\"" + std::string(date) +
                        "\" is not a calendar date (write impossible dates as \"" +
                        std::string(field) + "_bcd\")");
    }
    // The dashes at 4 and 7 are skipped: "1990-02-28" gives 19 90 02 28.
    return {bcd_pair(date[0], date[1]), bcd_pair(date[2], date[3]), bcd_pair(date[5], date[6]),
            bcd_pair(date[8], date[9])};
}

// Five digits -> three BCD bytes, the last nibble a 0 filler; "" -> 00 00 00.
Bytes bcd_postcode(std::string_view field, std::string_view postcode) {
    if (postcode.empty()) {
        return Bytes(3, 0);
    }
    if (postcode.size() != 5 || !all_digits(postcode)) {
        fail(field, "\"" + std::string(postcode) + "\" is not a postcode of five digits");
    }
    // "43215" gives 43 21 50.
    return {bcd_pair(postcode[0], postcode[1]), bcd_pair(postcode[2], postcode[3]),
            bcd_pair(postcode[4], '0')};
}

// A raw value or a text comes back filled to field.length. Dates and postcodes come back as 4 and
// 3 bytes whatever field.length says, so the table's lengths have to agree with them.
Bytes encode(const Field& field, const Profile& profile) {
    // A raw value replaces the readable one, which is then not even checked. It is filled up with
    // zeros whatever padding is set, so an empty raw value gives a field of zeros.
    if (const auto raw = profile.raw.find(field.name); raw != profile.raw.end()) {
        if (raw->second.size() > field.length) {
            fail(field.name, "raw value of " + std::to_string(raw->second.size()) +
                                 " bytes does not fit its " + std::to_string(field.length));
        }
        Bytes bytes = raw->second;
        bytes.resize(field.length, 0);
        return bytes;
    }
    const std::string value = profile.field(field.name);
    switch (field.kind) {
        case Kind::Date:
            return bcd_date(field.name, value);
        case Kind::Postcode:
            return bcd_postcode(field.name, value);
        case Kind::Text:
            break;
    }
    Bytes text = latin1(field.name, value);
    // Measured after the conversion, when one character is one byte: "é" takes two bytes in the
    // JSON text but one on the card.
    if (text.size() > field.length) {
        fail(field.name, "\"" + value + "\" is " + std::to_string(text.size()) +
                             " characters long; the card holds " + std::to_string(field.length));
    }
    // Padding set in the profile goes before the default. An empty text becomes padding
    // throughout.
    const auto it = profile.padding.find(field.name);
    const Padding padding = it != profile.padding.end() ? it->second : default_padding(field.name);
    text.resize(field.length, padding == Padding::Blank ? ' ' : 0);
    return text;
}

// Raw content stands for the whole photo content from its first byte, so photo and photo_offset
// have no effect beside it.
Bytes photo_content(const Profile& profile) {
    if (const auto raw = profile.raw.find("photo"); raw != profile.raw.end()) {
        if (raw->second.size() > PHOTO_LENGTH) {
            fail("photo", "raw content of " + std::to_string(raw->second.size()) +
                              " bytes does not fit the card's " + std::to_string(PHOTO_LENGTH));
        }
        Bytes content = raw->second;
        content.resize(PHOTO_LENGTH, 0);
        return content;
    }
    // Bytes before the offset and after the JPEG stay 0.
    Bytes content(PHOTO_LENGTH, 0);
    if (profile.photo_offset + profile.photo.size() > PHOTO_LENGTH) {
        fail("photo", "a JPEG of " + std::to_string(profile.photo.size()) + " bytes at offset " +
                          std::to_string(profile.photo_offset) + " does not fit the card's " +
                          std::to_string(PHOTO_LENGTH) + " bytes");
    }
    std::copy(profile.photo.begin(), profile.photo.end(),
              content.begin() + static_cast<long>(profile.photo_offset));
    return content;
}

// Spaces are dropped before the digits are paired, so "A0 4E" and "A04E" both give A0 4E. An empty
// string gives no bytes.
Bytes hex_bytes(std::string_view key, std::string_view hex) {
    std::string digits;
    std::copy_if(hex.begin(), hex.end(), std::back_inserter(digits),
                 [](char c) { return c != ' '; });
    // The lambda takes unsigned char because isxdigit is undefined for negative values, which a
    // plain char may hold.
    if (digits.size() % 2 != 0 || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) {
            return std::isxdigit(c) != 0;
        })) {
        fail(key, "\"" + std::string(hex) + "\" is not a string of hexadecimal byte pairs");
    }
    Bytes out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ProfileError("cannot open " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reference points into value, so it must not be used after the JSON document is gone.
const std::string& as_string(const nlohmann::json& value, const std::string& key) {
    if (!value.is_string()) {
        fail(key, "must be a string");
    }
    return value.get_ref<const std::string&>();
}

// Only stores values; lengths, dates and characters are checked later by jpn_files, once the whole
// profile is known.
void apply_key(Profile& profile, const std::string& key, const nlohmann::json& value,
               const std::filesystem::path& base_dir) {
    if (find_field(key) != nullptr) {
        profile.fields[key] = as_string(value, key);
    } else if (key == "photo") {
        const std::string& name = as_string(value, key);
        if (!name.empty()) {
            // A relative name is taken from base_dir; an absolute one replaces base_dir, as the
            // path operator works.
            const std::filesystem::path path = base_dir / name;
            profile.photo = read_file(path);
            // Checks only the two bytes FF D8 that open a JPEG; the size test keeps the indexing
            // in range.
            if (profile.photo.size() < 2 || profile.photo[0] != 0xFF || profile.photo[1] != 0xD8) {
                fail(key, path.string() + " is not a JPEG file");
            }
        }
    } else if (key == "photo_offset") {
        // Refuses negative and fractional numbers, and also 5.0, which JSON parsing stores as
        // floating point.
        if (!value.is_number_unsigned()) {
            fail(key, "must be a whole number of bytes");
        }
        profile.photo_offset = value.get<std::size_t>();
    } else if (key == "padding") {
        if (!value.is_object()) {
            fail(key, "must map field names to \"blank\" or \"nul\"");
        }
        for (const auto& [name, how] : value.items()) {
            // Passing name rather than key makes the error point at the entry inside the padding
            // object. Padding is accepted for dates and postcodes too, but encode uses it for text
            // only.
            const std::string& text = as_string(how, name);
            if (find_field(name) == nullptr || (text != "blank" && text != "nul")) {
                fail(key, "\"" + name + "\": \"" + text + "\" is not a field with blank or nul");
            }
            profile.padding[name] = text == "blank" ? Padding::Blank : Padding::Nul;
        }
    } else if (key == "photo_raw_hex") {
        // Must come before the suffix branch, which would look for a field called "photo_raw".
        profile.raw["photo"] = hex_bytes(key, as_string(value, key));
    } else if (key.ends_with("_hex") || key.ends_with("_bcd")) {
        // Both suffixes are four characters long: "name_hex" gives "name".
        const std::string name = key.substr(0, key.size() - 4);
        const Field* field = find_field(name);
        // "_hex" works for any stored field, "_bcd" only for dates and postcodes.
        if (field == nullptr || (key.ends_with("_bcd") && field->kind == Kind::Text)) {
            throw ProfileError("unknown key \"" + key + "\"");
        }
        // A BCD byte reads the same as its hexadecimal pair, so one parser serves both suffixes.
        // Both write the same entry: nlohmann::json iterates keys in sorted order, so "_hex"
        // overwrites "_bcd" when a profile gives both.
        profile.raw[name] = hex_bytes(key, as_string(value, key));
    } else {
        throw ProfileError("unknown key \"" + key + "\"");
    }
}

}  // namespace

// A key that is absent and one that is empty look the same to the caller.
std::string Profile::field(std::string_view key) const {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

// Matters for text fields only. A name missing from the set gets Nul, so a new text field that
// needs blanks has to be added here.
Padding default_padding(const std::string& field) {
    static const std::set<std::string> blank = {"name",     "gmpc_name", "kpt_name", "address1",
                                                "address2", "address3",  "city",     "locality"};
    return blank.contains(field) ? Padding::Blank : Padding::Nul;
}

Profile parse_profile(const std::string& json_text, const std::filesystem::path& base_dir) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json_text);
    } catch (const nlohmann::json::parse_error& e) {
        throw ProfileError(std::string("not valid JSON: ") + e.what());
    }
    if (!document.is_object()) {
        throw ProfileError("a profile is one JSON object");
    }
    Profile profile;
    // The order of keys does not matter between a field, its padding and its raw value, as nothing
    // is encoded until the loop is done.
    for (const auto& [key, value] : document.items()) {
        apply_key(profile, key, value, base_dir);
    }
    jpn_files(profile);  // refuses what the card cannot hold now, not at insertion
    return profile;
}

Profile load_profile(const std::filesystem::path& path) {
    // Read outside the try because the error of read_file already names the path, which would
    // otherwise appear twice.
    const Bytes text = read_file(path);
    try {
        return parse_profile(std::string(text.begin(), text.end()), path.parent_path());
    } catch (const ProfileError& e) {
        throw ProfileError(path.string() + ": " + e.what());
    }
}

std::filesystem::path demo_dir() {
    return SIM_DEMO_DIR;
}

Profile demo_profile() {
    return load_profile(demo_dir() / "profile.json");
}

// Names are checked here as well as in apply_key, since a Profile can be filled in without JSON.
// The encoding below looks up only the names it knows, so a misspelt one would otherwise be
// ignored silently.
JpnFiles jpn_files(const Profile& profile) {
    for (const auto& [name, value] : profile.fields) {
        if (find_field(name) == nullptr) {
            throw ProfileError("unknown field \"" + name + "\"");
        }
    }
    for (const auto& [name, bytes] : profile.raw) {
        if (name != "photo" && find_field(name) == nullptr) {
            throw ProfileError("unknown field \"" + name + "\" in raw overrides");
        }
    }
    for (const auto& [name, padding] : profile.padding) {
        if (find_field(name) == nullptr) {
            throw ProfileError("unknown field \"" + name + "\" in padding");
        }
    }
    JpnFiles files;
    for (const mykad::FileSpec& spec : mykad::FILE_TABLE) {
        const int file = static_cast<int>(spec.file);
        Bytes& bytes = files[file];
        // The header starts with A0 4E and the file number, so file 1 starts A0 4E 01. The resize
        // fills the rest of the header and the content with zeros, which remain wherever no field
        // is written.
        bytes = {0xA0, 0x4E, static_cast<std::uint8_t>(file)};
        bytes.resize(HEADER_LENGTH + static_cast<std::size_t>(spec.length), 0);
    }
    for (const Field& field : FIELDS) {
        const Bytes value = encode(field, profile);
        // Field offsets count from the content, so offset 0 lands at HEADER_LENGTH. The copy does
        // not check the end of the file: offset plus length from the table must lie within it.
        std::copy(value.begin(), value.end(),
                  files[field.file].begin() + static_cast<long>(HEADER_LENGTH + field.offset));
    }
    const Bytes photo = photo_content(profile);
    // PHOTO_FILE must be in FILE_TABLE with room for PHOTO_LENGTH bytes, because that many are
    // written even without a photo.
    std::copy(photo.begin(), photo.end(),
              files[PHOTO_FILE].begin() + static_cast<long>(HEADER_LENGTH));
    return files;
}

}  // namespace sim
