/*
 * Aborts the process when decoded card text or printed JSON breaks a property the fuzz targets
 * rely on. Failures run through require to fail, which does not return, so later steps can build
 * on what earlier ones established. Both text checks establish valid UTF-8 first, because the
 * decoding into code points has no bounds checks of its own. The JSON check then examines the raw
 * text before parsing it, since parsing erases how characters were escaped, and finally compares
 * the members with the record.
 */
#include "tests/fuzz/checks.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "card/RecordJson.h"

namespace fuzz {
namespace {

/// Whitespace as the card's text decoder folds it, as code points: after decoding, only single
/// blanks between words may remain.
bool is_card_whitespace(char32_t c) {
    // The range up to 0x20 includes the ordinary blank, so callers must tell that one apart from
    // the rest.
    return c == 0x00 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 ||
           c == 0xA0;
}

/// The code points of well-formed UTF-8 `text`.
std::u32string code_points(std::string_view text) {
    std::u32string out;
    // Needs text that passed valid_utf8: a sequence cut short would make the inner loop read past
    // the end.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four. E2 82 AC gives 2, then 0x82, then 0x20AC.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(c);
        i += length;
    }
    return out;
}

bool is_lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

/// Inside JSON strings: only \" \\ and the escapes of control characters below 20 (named where
/// JSON has a name) and from 7F to 9F, \u with four lower-case digits. Everything else stands as
/// itself.
void check_escapes(std::string_view json) {
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            // Only unescaped quotes get here, because an escape consumes the character after its
            // backslash.
            in_string = !in_string;
            continue;
        }
        if (!in_string) {
            continue;
        }
        // The casts matter where char is signed: bytes from 0x80 up would be negative and fail the
        // comparison.
        require(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) != 0x7F,
                "JSON: raw control character in a string");
        // C2 80 to C2 9F are U+0080 to U+009F, the C1 controls.
        require(!(static_cast<unsigned char>(c) == 0xC2 && i + 1 < json.size() &&
                  static_cast<unsigned char>(json[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(json[i + 1]) <= 0x9F),
                "JSON: raw C1 control character in a string");
        if (c != '\\') {
            continue;
        }
        require(i + 1 < json.size(), "JSON: escape at the end");
        // Stepping onto the escaped character keeps \" from ending the string and the second
        // backslash of a pair from starting another escape.
        const char kind = json[++i];
        if (kind == 'u') {
            // i stands on the u, so the last digit is at i + 4.
            require(i + 4 < json.size(), "JSON: short \\u escape");
            const std::string_view digits = json.substr(i + 1, 4);
            for (char digit : digits) {
                require(is_lower_hex(digit), "JSON: \\u escape not in lower-case hexadecimal");
            }
            // The digits are already checked, so stoul cannot throw here or accept a sign or a
            // blank.
            const unsigned value = std::stoul(std::string(digits), nullptr, 16);
            require(value < 0x20 || (value >= 0x7F && value <= 0x9F),
                    "JSON: a character outside 00-1F and 7F-9F written as \\u");
            require(
                value != 0x08 && value != 0x09 && value != 0x0A && value != 0x0C && value != 0x0D,
                "JSON: \\b \\t \\n \\f or \\r written as \\u");
            i += 4;
        } else {
            // \/ is legal JSON but is refused here.
            require(std::string_view("\"\\bfnrt").find(kind) != std::string_view::npos,
                    "JSON: an escape the tool does not write");
        }
    }
}

}  // namespace

void require(bool condition, std::string_view what) {
    if (!condition) {
        fail(what);
    }
}

void fail(std::string_view what) {
    // A string_view need not end in NUL, so the length is passed as the precision.
    std::fprintf(stderr, "\n*** fuzz check failed: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    // abort does not unwind, so no exception handler in the code under test can swallow the
    // failure.
    std::abort();
}

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        const auto continuation = [&](std::size_t k) {
            // The bounds test comes first, so a sequence cut short counts as having no
            // continuation and ends in the final branch.
            return i + k < text.size() && (byte(k) & 0xC0) == 0x80;
        };
        const unsigned char lead = byte(0);
        if (lead < 0x80) {
            i += 1;
        } else if (lead >= 0xC2 && lead <= 0xDF && continuation(1)) {
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF && continuation(1) && continuation(2)) {
            // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
            if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0)) {
                return false;
            }
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4 && continuation(1) && continuation(2) &&
                   continuation(3)) {
            // No overlong forms (F0 80..8F) and nothing above U+10FFFF (F4 90..).
            if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90)) {
                return false;
            }
            i += 4;
        } else {
            // Reached by stray continuation bytes, the leads C0, C1 and F5 upwards, and incomplete
            // sequences.
            return false;
        }
    }
    return true;
}

void check_card_text(std::string_view field, std::string_view text) {
    const std::string where = "field " + std::string(field) + ": ";
    require(valid_utf8(text), where + "not valid UTF-8");
    const std::u32string chars = code_points(text);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (!is_card_whitespace(chars[i])) {
            continue;
        }
        require(chars[i] == U' ', where + "whitespace other than a blank left in the text");
        // Also guarantees that chars[i + 1] exists for the next check. Empty text passes, a lone
        // blank does not.
        require(i != 0 && i + 1 != chars.size(), where + "blank at the edge");
        require(chars[i + 1] != U' ', where + "two blanks in a row");
    }
}

void check_record_json(const mykad::MyKadData& data) {
    std::string text;
    try {
        text = mykad::record_json(data);
    } catch (const nlohmann::json::exception& error) {
        fail(std::string("record_json threw: ") + error.what());
    }
    require(valid_utf8(text), "JSON: not valid UTF-8");
    require(text.starts_with("{\n") && text.ends_with("\n}\n"), "JSON: not one object per line");
    check_escapes(text);

    // The ordered variant keeps members as written; plain json sorts its keys and would hide a
    // moved member.
    nlohmann::ordered_json parsed;
    try {
        parsed = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        fail(std::string("JSON does not parse back: ") + error.what());
    }
    using Field = std::pair<std::string_view, const std::string*>;
    // The order here is the expected order in the output. A null pointer marks age, the one member
    // that is not text.
    const std::array<Field, 21> fields{{
        {"name", &data.name},
        {"gmpc_name", &data.gmpc_name},
        {"kpt_name", &data.kpt_name},
        {"nric", &data.nric},
        {"gender", &data.gender},
        {"old_ic", &data.old_ic},
        {"dob", &data.dob},
        {"age", nullptr},
        {"birth_place", &data.birth_place},
        {"date_issued", &data.date_issued},
        {"citizenship", &data.citizenship},
        {"race", &data.race},
        {"religion", &data.religion},
        {"address1", &data.address1},
        {"address2", &data.address2},
        {"address3", &data.address3},
        {"postcode", &data.postcode},
        {"city", &data.city},
        {"state", &data.state},
        {"socso", &data.socso},
        {"locality", &data.locality},
    }};
    // The count must be settled before the walk below, which advances once per table entry and
    // would otherwise run past the last member.
    require(parsed.is_object() && parsed.size() == fields.size(), "JSON: not 21 members");
    auto member = parsed.items().begin();
    for (const auto& [key, value] : fields) {
        require(member.key() == key, "JSON: member " + std::string(key) + " missing or moved");
        if (value != nullptr) {
            // The type is tested first because get_ref throws on a value that is not a string.
            require(member.value().is_string() &&
                        member.value().get_ref<const std::string&>() == *value,
                    "JSON: " + std::string(key) + " does not parse back to the record's text");
        } else if (data.age) {
            // An age written as 42.0 parses as a floating-point number and fails here.
            require(member.value().is_number_integer() && member.value().get<int>() == *data.age,
                    "JSON: age does not parse back to the record's age");
        } else {
            require(member.value().is_null(), "JSON: an age of none is not null");
        }
        ++member;
    }
}

}  // namespace fuzz
