/*
 * Reads the keys off a default-constructed record once and keeps them in a static list, which the
 * membership test and the joined text for messages both walk.
 */
#include "bridge/Fields.h"

#include <algorithm>

#include "card/MyKadData.h"

namespace bridge {

const std::vector<std::string>& field_keys() {
    // Taken from the record itself, so the bridge can never disagree with mykad's keys.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> result;
        const nlohmann::ordered_json record = mykad::MyKadData{}.as_dict();
        for (const auto& item : record.items()) {
            result.push_back(item.key());
        }
        return result;
    }();
    return keys;
}

bool is_field(std::string_view key) {
    const std::vector<std::string>& keys = field_keys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string valid_fields() {
    std::string text;
    for (const std::string& key : field_keys()) {
        // No separator goes before the first key, since text is still empty then: keys a, b and c
        // give "a, b, c".
        text += (text.empty() ? "" : ", ") + key;
    }
    return text;
}

}  // namespace bridge
