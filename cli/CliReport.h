#pragma once
// What the tool says on standard error about a read: the error with a hint where its cause is
// known, and a note for each optional file that could not be read.
//
//   report_error(err, "", error)        "Error: {message}" and maybe a hint line
//   report_error(err, "R: ", error)     "Error: R: {message}" (watch mode names the reader)
//   report_notes(err, read)             "Note: SOCSO could not be read: {reason}", ...

#include <exception>
#include <ostream>
#include <string_view>

#include "card/Read.h"

namespace mykad {

/// Writes "Error: {prefix}{what}" and, when `error` is a MyKadError whose cause has one, the
/// line that says what to do about it.
void report_error(std::ostream& err, std::string_view prefix, const std::exception& error);

/// One note per optional file whose read failed; none for a file read blank.
void report_notes(std::ostream& err, const CardRead& read);

}  // namespace mykad
