#pragma once
// What the tool says on standard error about a read: the error with a hint where its cause is
// known, and a note for each optional file that could not be read.
//
//   report_error(err, "", error)        "Error: {message}" and maybe a hint line
//   report_error(err, "R: ", error)     "Error: R: {message}" (watch mode names the reader)
//   report_notes(err, read)             "Note: SOCSO could not be read: {reason}", ...
//   write_photo(err, data, path)        the photo to `path`, and "Photo saved: {path}" or why not

#include <exception>
#include <ostream>
#include <string>
#include <string_view>

#include "card/MyKadData.h"
#include "card/Read.h"

namespace mykad {

/// Writes "Error: {prefix}{what}" and, when `error` is a MyKadError whose cause has one, the
/// line that says what to do about it.
void report_error(std::ostream& err, std::string_view prefix, const std::exception& error);

/// One note per optional file whose read failed; none for a file read blank.
void report_notes(std::ostream& err, const CardRead& read);

/// Writes the photo of `data` to `path` through MyKadData::save_photo and says so: "Photo saved:
/// {path}", or "No JPEG photo found on this card." for a card without one (status 0 both), or
/// "Error: {reason}" for a photo not wholly written (status 1). `links` as save_photo takes it:
/// Links::Replace for a name the program chose itself.
int write_photo(std::ostream& err, const MyKadData& data, const std::string& path,
                Links links = Links::Follow);

}  // namespace mykad
