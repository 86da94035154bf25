#pragma once
// pcsc-lite's message texts for the PC/SC result codes, for systems whose PC/SC library has no
// text of its own for a code (Wine's winscard, and Windows for codes FormatMessage lacks), so
// that a code never shows as a bare number and Linux and Windows word it alike.

#include <string>

namespace pcsc {

/// What pcsc-lite's pcsc_stringify_error() says for `code`, including its "Unknown error: 0x..."
/// for codes it does not name.
std::string pcsc_lite_error_text(long code);

}  // namespace pcsc
