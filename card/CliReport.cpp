/*
 * Writes a failed read, or the notes on a read's optional files, as lines to the stream it is
 * given. The failure's own message comes first, and a hint line follows for the causes that have
 * one.
 */
#include "card/CliReport.h"

#include <optional>
#include <string>

#include "card/MyKadError.h"

namespace mykad {
namespace {

/// The line after the error for the causes a user can do something about.
std::optional<std::string_view> hint(Cause cause) {
    switch (cause) {
        case Cause::ServiceUnavailable:
            return "The PC/SC service is not running or not reachable. On Debian and Ubuntu: "
                   "sudo systemctl start pcscd";
        case Cause::LostContact:
            return "Lost contact with the smart-card service";
        default:
            return std::nullopt;
    }
}

}  // namespace

void report_error(std::ostream& err, std::string_view prefix, const std::exception& error) {
    err << "Error: " << prefix << error.what() << '\n';
    // The pointer form of the cast gives null for other exceptions, which then get the error line
    // alone.
    if (const auto* card_error = dynamic_cast<const MyKadError*>(&error)) {
        if (const std::optional<std::string_view> line = hint(card_error->cause())) {
            err << *line << '\n';
        }
    }
}

void report_notes(std::ostream& err, const CardRead& read) {
    // The two notes are independent: both, one or neither may be printed.
    if (read.socso_error) {
        err << "Note: SOCSO could not be read: " << *read.socso_error << '\n';
    }
    if (read.locality_error) {
        err << "Note: locality could not be read: " << *read.locality_error << '\n';
    }
}

}  // namespace mykad
