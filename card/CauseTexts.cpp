/*
 * Picks catalogue texts by cause, platform or file, and puts arguments into them. The lookups hand
 * out pointers and references to constants that live as long as the program, so callers free
 * nothing and may keep them.
 */
#include "card/CauseTexts.h"

#include <cstddef>

#include "card/Fields.h"

namespace mykad {

const CauseText* hint_text(Cause cause) {
    switch (cause) {
        case Cause::ServiceUnavailable:
            return &service_down_hint(pcsc::current_platform());
        case Cause::LostContact:
            return &LOST_CONTACT_HINT;
        default:
            return nullptr;
    }
}

const CauseText& service_down_hint(pcsc::Platform platform) {
    switch (platform) {
        case pcsc::Platform::Windows:
            return SERVICE_DOWN_HINT_WINDOWS;
        case pcsc::Platform::MacOS:
            return SERVICE_DOWN_HINT_MACOS;
        case pcsc::Platform::Linux:
            // Linux shares the return below, which also covers a value outside the enumeration.
            break;
    }
    return SERVICE_DOWN_HINT;
}

const CauseText* note_text(JpnFile file) {
    switch (file) {
        case JpnFile::Socso:
            return &SOCSO_NOTE;
        case JpnFile::Locality:
            return &LOCALITY_NOTE;
        default:
            return nullptr;
    }
}

std::string fill(std::string_view text, const std::vector<std::string>& args) {
    std::string filled;
    filled.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // At the last character a NUL stands in for the next one, so a closing percent sign is
        // copied as text.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '%' && next >= '1' && next <= '9') {
            const auto index = static_cast<std::size_t>(next - '1');
            // With two arguments, %3 gives index 2 and is copied unchanged. One digit is read: %10
            // is %1 followed by a 0.
            if (index < args.size()) {
                filled += args[index];
                ++i;
                continue;
            }
        }
        filled += text[i];
    }
    return filled;
}

std::string fill(const CauseText& text, const std::vector<std::string>& args) {
    return fill(text.source, args);
}

}  // namespace mykad
