#pragma once
// Where a channel's log lines go: the bridge's standard error or rotating log, the host's
// standard error. One line per answer (origin, method, endpoint, status) or event; never card
// data.

#include <functional>
#include <string_view>

namespace bridge {

using LogSink = std::function<void(std::string_view line)>;

}  // namespace bridge
