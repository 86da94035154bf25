#pragma once
// Where the PC/SC layer writes its few diagnostic lines ("Error listing readers: ...").
//
//   set_diagnostic_stream(stream)   a front end picks the stream once, before it reads; the
//                                   default is standard output
//   print_diagnostic(line)          writes one line and flushes; safe from any thread
//
// Process-wide on purpose: the layer's callers are many and deep, the choice is one per program.

#include <ostream>
#include <string_view>

namespace pcsc {

/// Sends the layer's diagnostics to `stream` from now on. The stream must outlive every later
/// diagnostic (std::cout and std::cerr do).
void set_diagnostic_stream(std::ostream& stream);

/// Writes `line` and a line break to the diagnostic stream, and flushes it.
void print_diagnostic(std::string_view line);

}  // namespace pcsc
