/*
 * Turns the outcome of a card read into lines for the person at the terminal, all written to the
 * stream the caller passes in. Hints are looked up by an error's cause, and a failed photo save
 * becomes an exit status.
 */
#include "cli/CliReport.h"

#include <optional>
#include <string>
#include <system_error>

#include "card/MyKadError.h"
#include "card/ReadHints.h"

namespace mykad {

void report_error(std::ostream& err, std::string_view prefix, const std::exception& error) {
    err << "Error: " << prefix << error.what() << '\n';
    if (const auto* card_error = dynamic_cast<const MyKadError*>(&error)) {
        if (const std::optional<std::string_view> line = hint_for(card_error->cause())) {
            err << *line << '\n';
        }
    }
}

void report_notes(std::ostream& err, const CardRead& read) {
    for (const std::string& note : failed_file_notes(read)) {
        err << note << '\n';
    }
}

int write_photo(std::ostream& err, const MyKadData& data, const std::string& path, Links links) {
    if (data.photo_jpeg.empty()) {
        err << "No JPEG photo found on this card.\n";
        return 0;
    }
    // Only std::system_error becomes status 1 here; an exception of another type passes through to
    // the caller.
    try {
        data.save_photo(path, links);
    } catch (const std::system_error& error) {
        err << "Error: " << error.what() << '\n';
        return 1;
    }
    err << "Photo saved: " << path << '\n';
    return 0;
}

}  // namespace mykad
