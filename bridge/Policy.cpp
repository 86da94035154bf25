/*
 * Builds the grant that covers every field and the photo, which Replies::caller gives to a caller
 * without an origin, and checks that a text has the form of a web origin. The check goes from
 * scheme to characters to port and stops at the first fault, returning its wording; an empty
 * optional means the text passed.
 */
#include "bridge/Policy.h"

#include <algorithm>
#include <cctype>

#include "bridge/BridgeFields.h"

namespace bridge {

Grant full_grant() {
    const std::vector<std::string>& keys = field_keys();
    return Grant{.fields = {keys.begin(), keys.end()}, .photo = PhotoGrant::Granted};
}

std::optional<std::string> origin_fault(std::string_view origin) {
    // Browsers send the serialised origin: lower-case scheme and host, no path, no trailing
    // slash, and no default port. Anything else could never match an Origin header.
    std::string_view rest;
    if (origin.starts_with("http://")) {
        rest = origin.substr(7);
    } else if (origin.starts_with("https://")) {
        rest = origin.substr(8);
    } else {
        return "an origin begins with http:// or https://";
    }
    if (rest.empty()) {
        return "an origin names a host";
    }
    const bool allowed = std::all_of(rest.begin(), rest.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c)) ||
               std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
               c == '[' || c == ']';
    });
    if (!allowed) {
        return "an origin is scheme://host[:port] in lower case, without a path or a trailing "
               "slash";
    }
    const std::size_t colon = rest.rfind(':');
    // A bracketed IPv6 host has colons of its own: [::1] ends in ] and skips this block, while
    // [::1]:8080 splits at its last colon into port 8080.
    if (colon != std::string_view::npos && rest.back() != ']') {
        const std::string_view port = rest.substr(colon + 1);
        // Length and digits are tested before std::stoul, which could throw on other text; the
        // last test refuses both 0 and 080.
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
            std::stoul(std::string(port)) > 65535 || port.front() == '0') {
            return "an origin's port is a number from 1 to 65535";
        }
        if (colon == 0) {
            return "an origin names a host";
        }
    }
    return std::nullopt;
}

}  // namespace bridge
