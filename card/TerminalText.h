#pragma once
// Text from outside (a reader name comes from a USB descriptor) made safe to print on a
// terminal, where C0 and C1 control characters could move the cursor, clear the screen or set
// the title.
//
//   without_controls(text)   C0, DEL and C1 controls, and bytes that are no UTF-8, as "?"

#include <string>
#include <string_view>

namespace mykad {

/// `text` with each control character (U+0000..U+001F, U+007F..U+009F) replaced by "?", and each
/// byte that does not belong to a well-formed UTF-8 sequence too: an 8-bit terminal would take
/// a stray 0x9B for CSI. Every other character stays as it is.
std::string without_controls(std::string_view text);

}  // namespace mykad
