#pragma once
// Grants written the way a config names them: fields_of({"name", "nric"}).

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "card/Fields.h"
#include "card/ReadRequest.h"

namespace bridge {

/// The fields of `keys`; a key that names no field is a mistake in the test itself.
inline mykad::FieldSet fields_of(std::initializer_list<std::string_view> keys) {
    mykad::FieldSet fields;
    for (const std::string_view key : keys) {
        const mykad::FieldSpec* spec = mykad::find_field(key);
        if (spec == nullptr) {
            throw std::invalid_argument("no field " + std::string(key));
        }
        fields.insert(*spec);
    }
    return fields;
}

}  // namespace bridge
