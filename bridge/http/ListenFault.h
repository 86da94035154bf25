#pragma once
// Why the bridge could not listen, as its log says it. A port taken by another program is the
// usual cause on a counter, and the line names the port and the setting that picks another.

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <string>

namespace bridge {

std::string listen_fault(const boost::system::error_code& error, std::uint16_t port);

}  // namespace bridge
