#pragma once
// One entry of the PC/SC reader list.

#include <string>

namespace pcsc {

/// One entry of the reader list. Its text form, the PC/SC name, is what every match compares.
struct Reader {
    std::string name;

    /// The reader's text form: its PC/SC name.
    const std::string& str() const { return name; }
    bool operator==(const Reader&) const = default;
};

}  // namespace pcsc
