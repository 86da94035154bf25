// The line the bridge ends with when it cannot listen.

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include "bridge/http/ListenFault.h"

namespace bridge {
namespace {

// Both errors must give the same advice: a port held by another program can be reported as access
// denied instead of address in use, notably on Windows.
TEST(ListenFault, ATakenPortNamesThePortAndTheSetting) {
    for (const auto error :
         {boost::asio::error::address_in_use, boost::asio::error::access_denied}) {
        const std::string line = listen_fault(error, 24880);
        EXPECT_TRUE(line.starts_with("cannot listen on port 24880: another program is using it."))
            << line;
        EXPECT_NE(line.find("\"port\" in the bridge's config (or --port)"), std::string::npos)
            << line;
    }
}

TEST(ListenFault, OtherFaultsGiveTheSystemsText) {
    // The expected text comes from the error's own message(), since the system's wording differs
    // between platforms.
    const boost::system::error_code error = boost::asio::error::network_down;
    EXPECT_EQ(listen_fault(error, 8080), "cannot listen on port 8080: " + error.message());
}

}  // namespace
}  // namespace bridge
