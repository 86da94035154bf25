#pragma once
// What every fuzz target checks beyond "no crash": a broken property aborts with a message, which
// libFuzzer reports as a finding together with the input.
//
//   require(condition, what)       aborts with `what` unless `condition` holds
//   valid_utf8(text)               strict UTF-8: no overlong forms, surrogates or stray bytes
//   check_card_text(text)          a decoded card field: UTF-8, no edge, double or odd blanks
//   check_record_json(data)        the tool's JSON: UTF-8, escapes as documented, parses back

#include <string_view>

#include "card/MyKadData.h"

namespace fuzz {

/// Aborts the process with `what` on standard error unless `condition` holds.
void require(bool condition, std::string_view what);

/// Aborts the process with `what` on standard error.
[[noreturn]] void fail(std::string_view what);

/// Whether `text` is well-formed UTF-8.
bool valid_utf8(std::string_view text);

/// A field decoded from card text: valid UTF-8, trimmed, single blanks, no other whitespace.
void check_card_text(std::string_view field, std::string_view text);

/// The record as the command-line tool prints it: valid UTF-8, only the escapes the tool
/// documents, and parsed back it holds the 21 fields, in order, equal to the record's.
void check_record_json(const mykad::MyKadData& data);

}  // namespace fuzz
