#pragma once
// The record as the JSON text the command-line tool prints.
//
//   record_json(data, fields, style)   the asked fields in record order, as one JSON object
//
// Strings are UTF-8 with JSON's own escapes for the quotation mark, the backslash and the
// characters below 20 (named where JSON names them, else \u and four lower-case digits). The
// characters 7F to 9F are escaped as \u007f to \u009f too: a C1 control (CSI above all) that
// reaches an 8-bit terminal raw is a terminal command. Everything from A0 up stays raw UTF-8.

#include <string>

#include "card/MyKadData.h"
#include "card/ReadRequest.h"

namespace mykad {

/// How the JSON text is laid out.
enum class JsonStyle {
    Indented,  // one member a line, indented by two blanks, ending with a line break
    Compact,   // one line, no blanks between tokens, no line break
};

/// The fields of `fields` of the record, in record order (age a number or null).
std::string record_json(const MyKadData& data, const FieldSet& fields = FieldSet::all(),
                        JsonStyle style = JsonStyle::Indented);

}  // namespace mykad
