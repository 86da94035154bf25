// Who may have written a config: the rules over an owner and a mode, and over an owner and a
// Windows access list, each fed the cases an administrator meets.

#include <gtest/gtest.h>

#include "bridge/policy/ConfigTrust.h"

namespace bridge {
namespace {

// The uid passed to posix_fault as the current user. Root and this uid may own a config; 1001 in
// the table is the stranger.
constexpr std::uint32_t ALICE = 1000;

TEST(ConfigTrust, OwnerAndModeAsSshJudgesThem) {
    struct Case {
        PosixFacts facts;
        const char* fault;  // "" for trusted
    };
    // Modes are octal, and the write bits decide: 0020 for the group, 0002 for everyone else. 0666
    // has both and is reported as writable by every user, the wider of the two. The sticky bit
    // changes nothing either way: 01755 passes and 01777 fails.
    const Case cases[] = {
        {{0, 0644}, ""},
        {{ALICE, 0600}, ""},
        {{0, 0755}, ""},
        {{0, 01755}, ""},
        {{ALICE, 0664}, "the file f is writable by its group (mode 0664); only its owner and root"},
        {{0, 0666}, "the file f is writable by every user (mode 0666)"},
        {{0, 01777}, "the file f is writable by every user (mode 1777)"},
        {{1001, 0644},
         "the file f is owned by uid 1001, who is neither root nor this user (uid 1000)"},
    };
    for (const Case& c : cases) {
        const auto fault = posix_fault("the file f", c.facts, ALICE);
        if (*c.fault == '\0') {
            EXPECT_EQ(fault, std::nullopt) << c.facts.mode;
        } else {
            ASSERT_TRUE(fault) << c.fault;
            EXPECT_TRUE(fault->starts_with(c.fault)) << *fault;
        }
    }
}

// SELF and OTHER differ only in their last number, so a check that compared just the leading part
// would take one user for the other.
constexpr const char* SELF = "S-1-5-21-1-2-3-1001";
constexpr const char* OTHER = "S-1-5-21-1-2-3-1002";
constexpr const char* USERS = "S-1-5-32-545";
constexpr const char* EVERYONE = "S-1-1-0";
constexpr const char* AUTHENTICATED = "S-1-5-11";
constexpr const char* SYSTEM = "S-1-5-18";
constexpr const char* ADMINS = "S-1-5-32-544";
constexpr const char* CREATOR_OWNER = "S-1-3-0";
constexpr std::uint32_t FULL = 0x001f01ff;
// The low byte 0xa9 is 1010 1001 in binary, with neither 0x2 nor 0x4 set, so an entry with these
// rights passes for any user. FULL ends in 0x1ff and has both.
constexpr std::uint32_t READ_EXECUTE = 0x001200a9;
constexpr std::uint32_t ADD_FILE = 0x00000002;    // a folder's "create files"
constexpr std::uint32_t ADD_FOLDER = 0x00000004;  // a folder's "create folders"
// This bit isn't part of FULL, so the check has to look for it as well as for the specific write
// rights.
constexpr std::uint32_t GENERIC_WRITE = 0x40000000;

// An inherit-only entry applies to what is created inside the folder and not to the folder itself,
// so by default an entry counts.
AceFacts allow(const char* sid, std::uint32_t mask, bool inherit_only = false) {
    return {AceType::Allow, sid, mask, inherit_only};
}

TEST(ConfigTrust, AccessListAsWindowsKeepsIt) {
    struct Case {
        const char* what;
        AclFacts facts;
        const char* fault;
    };
    using Aces = std::vector<AceFacts>;
    // Entries are judged one by one: in the ProgramData case the first USERS entry is harmless and
    // the second is reported with its own rights, 0x00000002. A null list differs from an empty
    // one, since Windows lets everyone in when there is no list. The planted folder also has a
    // write entry for OTHER, but the fault expected is its owner, who could rewrite the list
    // anyway.
    const Case cases[] = {
        {"locked to administrators (what the installer sets)",
         {ADMINS, Aces{allow(SYSTEM, FULL), allow(ADMINS, FULL), allow(USERS, READ_EXECUTE)}},
         ""},
        {"the user's own profile",
         {SELF, Aces{allow(SYSTEM, FULL), allow(ADMINS, FULL), allow(SELF, FULL)}},
         ""},
        {"owned by the system", {SYSTEM, Aces{allow(SYSTEM, FULL)}}, ""},
        {"CREATOR OWNER is a template for what comes",
         {ADMINS, Aces{allow(CREATOR_OWNER, FULL)}},
         ""},
        {"inherit-only write for users", {ADMINS, Aces{allow(USERS, FULL, true)}}, ""},
        {"a deny entry", {ADMINS, Aces{{AceType::Deny, EVERYONE, FULL, false}}}, ""},
        {"ProgramData's own: users may create files",
         {ADMINS, Aces{allow(SYSTEM, FULL), allow(USERS, READ_EXECUTE), allow(USERS, ADD_FILE)}},
         "the folder d may be written by S-1-5-32-545 (rights 0x00000002); only its owner and "
         "the administrators"},
        {"users may create folders",
         {ADMINS, Aces{allow(USERS, ADD_FOLDER)}},
         "may be written by S-1-5-32-545 (rights 0x00000004)"},
        {"everyone, generically",
         {SYSTEM, Aces{allow(EVERYONE, GENERIC_WRITE)}},
         "may be written by S-1-1-0"},
        {"authenticated users, fully",
         {ADMINS, Aces{allow(AUTHENTICATED, FULL)}},
         "may be written by S-1-5-11"},
        {"another user may write",
         {SELF, Aces{allow(SELF, FULL), allow(OTHER, FULL)}},
         "may be written by S-1-5-21-1-2-3-1002"},
        {"a planted folder, owned by another user",
         {OTHER, Aces{allow(OTHER, FULL)}},
         "the folder d is owned by S-1-5-21-1-2-3-1002, who is neither an administrator nor this "
         "user (S-1-5-21-1-2-3-1001)"},
        {"a null access list",
         {ADMINS, std::nullopt},
         "the folder d has no access list, so every user may write it"},
    };
    for (const Case& c : cases) {
        const auto fault = acl_fault("the folder d", c.facts, SELF);
        if (*c.fault == '\0') {
            EXPECT_EQ(fault, std::nullopt) << c.what << ": " << fault.value_or("");
        } else {
            ASSERT_TRUE(fault) << c.what;
            // Searched for anywhere in the message, since some rows leave out the leading "the
            // folder d".
            EXPECT_NE(fault->find(c.fault), std::string::npos) << c.what << ": " << *fault;
        }
    }
}

}  // namespace
}  // namespace bridge
