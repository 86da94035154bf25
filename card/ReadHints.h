#pragma once
// What every front end adds to a read's outcome, in the English of the catalogue (CauseTexts.h):
//
//   hint_for(cause)           the line that follows a failure's message where its cause tells
//                             the user what to do ("... sudo systemctl start pcscd")
//   failed_files(read)        each optional file whose read failed: its note and the reason
//   failed_file_notes(read)   "Note: SOCSO could not be read: {reason}", and likewise for
//                             locality, for each optional file whose read failed

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/CauseTexts.h"
#include "card/MyKadError.h"
#include "card/Read.h"

namespace mykad {

/// The hint for a failure of `cause`; none when the message says all there is.
std::optional<std::string_view> hint_for(Cause cause);

/// An optional file whose read failed: the note's text and its one argument, the reason.
struct FailedFile {
    const CauseText* note;
    std::string reason;
};

/// The optional files whose read failed, in the order of a read; none for a file read blank or
/// not asked for.
std::vector<FailedFile> failed_files(const CardRead& read);

/// One note per optional file whose read failed, in English.
std::vector<std::string> failed_file_notes(const CardRead& read);

}  // namespace mykad
