#include "card/RecordJson.h"

#include <cstdio>
#include <nlohmann/json.hpp>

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

}  // namespace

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
