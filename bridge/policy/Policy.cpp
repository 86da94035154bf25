/*
 * Decides whether a text is a web origin just as a browser serialises it, and whether it is plain
 * HTTP to another computer. origin_fault cuts the text from the left into scheme, host, port and
 * remainder and tests them on the way; the first failed test returns its message, so one fault is
 * told at a time. Where the right form can be told, write_it rebuilds it from the same parts.
 * insecure_origin makes its own lighter cut and checks no syntax, so install_settings runs
 * origin_fault before it.
 */
#include "bridge/policy/Policy.h"

#include <algorithm>
#include <cctype>


namespace bridge {
namespace {

/// An origin taken apart: what a browser would send for it is scheme://host[:port].
struct OriginParts {
    // These are views: scheme points at a literal and the others into the caller's text, so they
    // must not outlive it.
    std::string_view scheme;  // "http" or "https"
    std::string_view host;    // a name, an IPv4 address, or an IPv6 one in brackets
    std::string_view port;    // digits, or empty
    std::string_view rest;    // a path, query or fragment, which an origin never has
};

bool name_char(char c) {
    return std::islower(static_cast<unsigned char>(c)) ||
           std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-';
}

// isxdigit takes A to F as well; origin_fault turns capitals down later, with the corrected form.
bool ipv6_char(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string write_it(const OriginParts& parts, bool with_port) {
    std::string text = std::string(parts.scheme) + "://" + lower(parts.host);
    if (with_port && !parts.port.empty()) {
        text += ":" + std::string(parts.port);
    }
    return "; write \"" + text + "\"";
}

}  // namespace

Grant full_grant() {
    return Grant{.fields = mykad::FieldSet::all(), .photo = PhotoGrant::Granted};
}

std::optional<std::string> origin_fault(std::string_view origin) {
    // Browsers send the serialised origin: lower-case scheme and host, no path, no trailing
    // slash, and no default port. Anything else could never match an Origin header.
    OriginParts parts;
    std::string_view rest;
    if (origin.starts_with("http://")) {
        parts.scheme = "http";
        rest = origin.substr(7);
    } else if (origin.starts_with("https://")) {
        parts.scheme = "https";
        rest = origin.substr(8);
    } else {
        return "an origin begins with http:// or https://";
    }
    std::size_t host_end = 0;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            return "its brackets do not close; an IPv6 address is written as in "
                   "\"http://[::1]:8080\"";
        }
        host_end = close + 1;
        // close == 1 is the empty pair "[]", for which all_of alone would be true.
        if (close == 1 || !std::all_of(rest.begin() + 1, rest.begin() + close, ipv6_char)) {
            return "an IPv6 address in brackets holds only hexadecimal digits, ':' and '.'";
        }
    } else {
        // With no delimiter the search gives npos, which min turns into the whole of the rest.
        host_end = std::min(rest.find_first_of(":/?#"), rest.size());
    }
    parts.host = rest.substr(0, host_end);
    rest.remove_prefix(host_end);
    if (parts.host.empty()) {
        return "an origin names a host";
    }
    if (rest.starts_with(':')) {
        const std::size_t port_end = std::min(rest.find_first_of("/?#"), rest.size());
        parts.port = rest.substr(1, port_end - 1);
        rest.remove_prefix(port_end);
        const std::string_view port = parts.port;
        // The order matters: at most five characters, all digits, must hold before stoul, which
        // could otherwise throw. The test for a leading zero refuses both "0" and "080".
        if (port.empty() || port.size() > 5 || port.front() == '0' ||
            !std::all_of(port.begin(), port.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
            std::stoul(std::string(port)) > 65535) {
            return "an origin's port is a number from 1 to 65535";
        }
    }
    parts.rest = rest;
    const bool bracketed = parts.host.starts_with('[');
    if (!bracketed && !std::all_of(parts.host.begin(), parts.host.end(), name_char)) {
        // Lowered first to tell two faults apart: "Example.com" passes now and gets its lower-case
        // form, while "my_host" still fails.
        const bool only_case = std::all_of(parts.host.begin(), parts.host.end(), [](char c) {
            return name_char(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        });
        if (!only_case) {
            return "an origin's host is a name of letters, digits, '.' and '-', or an address";
        }
        return "a browser sends its origin in lower case" + write_it(parts, true);
    }
    if (bracketed && std::any_of(parts.host.begin(), parts.host.end(), [](char c) {
            return std::isupper(static_cast<unsigned char>(c));
        })) {
        return "a browser sends its origin in lower case" + write_it(parts, true);
    }
    if (!parts.rest.empty()) {
        return "an origin has no path, query or trailing slash" + write_it(parts, true);
    }
    if ((parts.scheme == "http" && parts.port == "80") ||
        (parts.scheme == "https" && parts.port == "443")) {
        return "a browser never writes the default port" + write_it(parts, false);
    }
    return std::nullopt;
}

bool insecure_origin(std::string_view origin) {
    if (!origin.starts_with("http://")) {
        return false;
    }
    const std::string_view rest = origin.substr(7);
    const std::string_view host =
        rest.starts_with('[') ? rest.substr(0, rest.find(']') + 1) : rest.substr(0, rest.find(':'));
    return host != "localhost" && host != "127.0.0.1" && host != "[::1]";
}

}  // namespace bridge
