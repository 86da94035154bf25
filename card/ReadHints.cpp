#include "card/ReadHints.h"

#include <utility>

#include "card/Fields.h"

namespace mykad {

std::optional<std::string_view> hint_for(Cause cause) {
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

std::vector<std::string> failed_file_notes(const CardRead& read) {
    const std::pair<JpnFile, const std::optional<std::string>*> files[] = {
        {JpnFile::Socso, &read.socso_error},
        {JpnFile::Locality, &read.locality_error},
    };
    std::vector<std::string> notes;
    for (const auto& [file, error] : files) {
        if (*error) {
            notes.push_back("Note: " + std::string(file_spec(file).name) +
                            " could not be read: " + **error);
        }
    }
    return notes;
}

}  // namespace mykad
