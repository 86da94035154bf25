#include "card/RecordJson.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

namespace mykad {
namespace {

/// `json` with U+007F to U+009F written as \u escapes. In valid UTF-8 these are exactly the byte
/// 7F and the pairs C2 80 to C2 9F, and C2 is never a continuation byte, so a scan of the bytes
/// finds them and nothing else.
std::string escape_c1(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto byte = static_cast<unsigned char>(json[i]);
        unsigned code_point = 0;
        if (byte == 0x7F) {
            code_point = byte;
        } else if (byte == 0xC2 && i + 1 < json.size() &&
                   static_cast<unsigned char>(json[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(json[i + 1]) <= 0x9F) {
            code_point = static_cast<unsigned char>(json[++i]);
        } else {
            out.push_back(json[i]);
            continue;
        }
        char escape[7];
        std::snprintf(escape, sizeof escape, "\\u%04x", code_point);
        out += escape;
    }
    return out;
}

/// A text as it stands in the mapping.
nlohmann::ordered_json json_value(const std::string& text) {
    return text;
}

/// An age as a number, or null when there is none.
nlohmann::ordered_json json_value(const std::optional<int>& age) {
    return age ? nlohmann::ordered_json(*age) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// The mapping is the field table's, as the JSON is: it lives here so that the record itself
// needs no table.
nlohmann::ordered_json MyKadData::as_dict(IncludePhoto include_photo) const {
    nlohmann::ordered_json dict;
    for (const FieldSpec& spec : FIELD_TABLE) {
        dict[spec.key] =
            std::visit([this](auto member) { return json_value(this->*member); }, spec.member);
    }
    if (include_photo == IncludePhoto::Yes) {
        dict["photo_jpeg_bytes"] = photo_jpeg.size();
    }
    return dict;
}

std::string record_json(const MyKadData& data, const FieldSet& fields, JsonStyle style) {
    nlohmann::ordered_json dict = data.as_dict();
    for (const FieldSpec& spec : FIELD_TABLE) {
        if (!fields.contains(spec)) {
            dict.erase(spec.key);
        }
    }
    // Card text is valid UTF-8 by construction, so a strict dump can only fail on a real bug.
    const auto strict = nlohmann::ordered_json::error_handler_t::strict;
    return style == JsonStyle::Indented ? escape_c1(dict.dump(2, ' ', false, strict)) + '\n'
                                        : escape_c1(dict.dump(-1, ' ', false, strict));
}

}  // namespace mykad
