// Whether a Windows logon starts the bridge: not where sessions share the port, unless the
// machine's policy says so, and the log says why in either case.

#include <gtest/gtest.h>

#include "bridge/windows/SharedComputer.h"

namespace bridge {
namespace {

TEST(SharedComputer, TheBridgeStartsAloneOnlyWhereOneUserHasASession) {
    struct Case {
        const char* what;
        SessionsSeen seen;
        SharedComputerPolicy policy;
        LogonStart start;
        const char* reason;  // a part of the log line, "" for none at all
    };
    const Case cases[] = {
        {"one user", {false, 1}, SharedComputerPolicy::NotSet, LogonStart::Start, ""},
        {"no session told", {false, 0}, SharedComputerPolicy::NotSet, LogonStart::Start, ""},
        {"terminal server",
         {true, 1},
         SharedComputerPolicy::NotSet,
         LogonStart::Skip,
         "this computer is a terminal server"},
        {"users switched",
         {false, 2},
         SharedComputerPolicy::NotSet,
         LogonStart::Skip,
         "2 users have a session on this computer"},
        {"terminal server, policy",
         {true, 5},
         SharedComputerPolicy::StartBridge,
         LogonStart::Start,
         "BridgeOnSharedComputer starts the bridge anyway"},
        {"users switched, policy",
         {false, 3},
         SharedComputerPolicy::StartBridge,
         LogonStart::Start,
         "3 users have a session"},
    };
    for (const Case& c : cases) {
        const LogonDecision decision = logon_start(c.seen, c.policy);
        EXPECT_EQ(decision.start, c.start) << c.what;
        if (*c.reason == '\0') {
            EXPECT_EQ(decision.reason, "") << c.what;
        } else {
            EXPECT_NE(decision.reason.find(c.reason), std::string::npos)
                << c.what << ": " << decision.reason;
        }
        if (c.start == LogonStart::Skip) {
            EXPECT_NE(decision.reason.find("Tavrin extension"), std::string::npos) << c.what;
            EXPECT_NE(decision.reason.find("HKLM\\SOFTWARE\\Policies\\Tavrin"), std::string::npos)
                << c.what;
        }
    }
}

}  // namespace
}  // namespace bridge
