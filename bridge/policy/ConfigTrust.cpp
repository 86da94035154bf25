#include "bridge/policy/ConfigTrust.h"

#include <array>
#include <cstdio>

namespace bridge {
namespace {

constexpr std::uint32_t ROOT = 0;
constexpr std::uint32_t GROUP_WRITE = 0020;
constexpr std::uint32_t OTHERS_WRITE = 0002;

std::string octal(std::uint32_t mode) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%04o", mode & 07777U);
    return text.data();
}

// Windows' rights that change a file or a folder's content, or who may: write and append (for a
// folder: add a file, add a folder), write attributes that matter, delete a child, change the
// DACL or the owner, and the generic rights that include them.
constexpr std::uint32_t FILE_WRITE_DATA_RIGHT = 0x0002;   // also FILE_ADD_FILE
constexpr std::uint32_t FILE_APPEND_DATA_RIGHT = 0x0004;  // also FILE_ADD_SUBDIRECTORY
constexpr std::uint32_t FILE_DELETE_CHILD_RIGHT = 0x0040;
constexpr std::uint32_t DELETE_RIGHT = 0x00010000;
constexpr std::uint32_t WRITE_DAC_RIGHT = 0x00040000;
constexpr std::uint32_t WRITE_OWNER_RIGHT = 0x00080000;
constexpr std::uint32_t GENERIC_ALL_RIGHT = 0x10000000;
constexpr std::uint32_t GENERIC_WRITE_RIGHT = 0x40000000;
constexpr std::uint32_t WRITING = FILE_WRITE_DATA_RIGHT | FILE_APPEND_DATA_RIGHT |
                                  FILE_DELETE_CHILD_RIGHT | DELETE_RIGHT | WRITE_DAC_RIGHT |
                                  WRITE_OWNER_RIGHT | GENERIC_ALL_RIGHT | GENERIC_WRITE_RIGHT;

constexpr std::string_view SYSTEM_SID = "S-1-5-18";
constexpr std::string_view ADMINISTRATORS_SID = "S-1-5-32-544";
constexpr std::string_view TRUSTED_INSTALLER_SID =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr std::string_view CREATOR_OWNER_SID = "S-1-3-0";

bool administrator(std::string_view sid) {
    return sid == SYSTEM_SID || sid == ADMINISTRATORS_SID || sid == TRUSTED_INSTALLER_SID;
}

std::string hex(std::uint32_t mask) {
    std::array<char, 12> text{};
    std::snprintf(text.data(), text.size(), "0x%08x", mask);
    return text.data();
}

}  // namespace

std::optional<std::string> posix_fault(const std::string& what, const PosixFacts& facts,
                                       std::uint32_t self) {
    if (facts.owner != ROOT && facts.owner != self) {
        return what + " is owned by uid " + std::to_string(facts.owner) +
               ", who is neither root nor this user (uid " + std::to_string(self) + ")";
    }
    if ((facts.mode & OTHERS_WRITE) != 0) {
        return what + " is writable by every user (mode " + octal(facts.mode) +
               "); only its owner and root may write it";
    }
    if ((facts.mode & GROUP_WRITE) != 0) {
        return what + " is writable by its group (mode " + octal(facts.mode) +
               "); only its owner and root may write it";
    }
    return std::nullopt;
}

std::optional<std::string> acl_fault(const std::string& what, const AclFacts& facts,
                                     const std::string& self) {
    if (!administrator(facts.owner) && facts.owner != self) {
        return what + " is owned by " + facts.owner +
               ", who is neither an administrator nor this user (" + self + ")";
    }
    if (!facts.dacl) {
        return what + " has no access list, so every user may write it";
    }
    for (const AceFacts& ace : *facts.dacl) {
        // A deny entry takes rights away; an inherit-only one is for what the folder will hold,
        // and CREATOR OWNER is only ever such a template.
        if (ace.type != AceType::Allow || ace.inherit_only || ace.sid == CREATOR_OWNER_SID) {
            continue;
        }
        if ((ace.mask & WRITING) == 0 || administrator(ace.sid) || ace.sid == facts.owner ||
            ace.sid == self) {
            continue;
        }
        return what + " may be written by " + ace.sid + " (rights " + hex(ace.mask) +
               "); only its owner and the administrators may write it";
    }
    return std::nullopt;
}

}  // namespace bridge
