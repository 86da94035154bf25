/*
 * Takes the field keys from the card module's field table, built once in table order, and leaves
 * the membership test to that module's own lookup.
 */
#include "bridge/BridgeFields.h"

#include "card/Fields.h"

namespace bridge {

const std::vector<std::string>& field_keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> result;
        for (const mykad::FieldSpec& spec : mykad::FIELD_TABLE) {
            result.emplace_back(spec.key);
        }
        return result;
    }();
    return keys;
}

bool is_field(std::string_view key) {
    return mykad::find_field(key) != nullptr;
}

}  // namespace bridge
