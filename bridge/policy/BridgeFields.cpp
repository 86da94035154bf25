/*
 * Joins the keys of the card's field table, in table order, with commas between them.
 */
#include "bridge/policy/BridgeFields.h"

#include "card/Fields.h"

namespace bridge {

std::string valid_fields() {
    std::string text;
    for (const mykad::FieldSpec& spec : mykad::FIELD_TABLE) {
        text += (text.empty() ? "" : ", ") + std::string(spec.key);
    }
    return text;
}

}  // namespace bridge
