#pragma once
// The readers of a stack for tests: the two of one vpcd driver, by their PC/SC names, and how to
// see from PC/SC which of them are there.

#include <optional>
#include <string>
#include <vector>

namespace sim {

/// The readers a stack's pcscd offers: none, or the two of one vpcd driver.
enum class Readers { None, Two };

/// The names PC/SC gives the two vpcd readers; slot 0 is served on VPCD_PORT, slot 1 on the next.
inline constexpr const char* READER_0 = "Virtual PCD 00 00";
inline constexpr const char* READER_1 = "Virtual PCD 00 01";

/// The reader names PC/SC lists now; nothing when the service does not answer.
std::optional<std::vector<std::string>> listed_readers();

/// Whether PC/SC answers now and lists `readers`: both vpcd readers (others may be listed too),
/// or for None any answer at all.
bool readers_listed(Readers readers);

}  // namespace sim
