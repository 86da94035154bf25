/*
 * Gives front ends the advice and notes that go with a read's outcome. Both list functions follow
 * one fixed file order, since failed_file_notes only words what failed_files finds.
 */
#include "card/ReadHints.h"

#include <utility>

#include "card/Fields.h"

namespace mykad {

std::optional<std::string_view> hint_for(Cause cause) {
    if (const CauseText* hint = hint_text(cause)) {
        return hint->source;
    }
    return std::nullopt;
}

std::vector<FailedFile> failed_files(const CardRead& read) {
    const std::pair<JpnFile, const std::optional<std::string>*> files[] = {
        {JpnFile::Socso, &read.socso_error},
        {JpnFile::Locality, &read.locality_error},
    };
    std::vector<FailedFile> failed;
    for (const auto& [file, error] : files) {
        // Tests whether an error is present, not its text: an empty reason still yields an entry.
        if (*error) {
            failed.push_back({note_text(file), **error});
        }
    }
    return failed;
}

std::vector<std::string> failed_file_notes(const CardRead& read) {
    std::vector<std::string> notes;
    for (const FailedFile& file : failed_files(read)) {
        notes.push_back(fill(*file.note, {file.reason}));
    }
    return notes;
}

}  // namespace mykad
