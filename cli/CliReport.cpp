#include "cli/CliReport.h"

#include <optional>
#include <string>

#include "card/ReadHints.h"
#include "card/MyKadError.h"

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

}  // namespace mykad
