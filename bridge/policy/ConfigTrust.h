#pragma once
// Whether a config file may be trusted as the machine's or the user's policy: like ssh with its
// own files, neither the file nor its folder may be writable by anyone but its owner and the
// administrators, and the owner must be one of those or the user running us. Otherwise another
// user could have planted or changed the grants.
//
//   posix_fault(what, facts, self)     the rule over an owner and a mode (Linux, macOS)
//   acl_fault(what, facts, self)       the rule over an owner and a DACL (Windows)
//   config_trust_fault(file)           the rule over the file and its folder, asked of this
//                                      system; the fault names which of them and why

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bridge {

struct PosixFacts {
    std::uint32_t owner = 0;  // uid
    std::uint32_t mode = 0;   // st_mode's permission bits
};

/// Why `what` ("the file /etc/...", "the folder ...") may not be trusted, or nothing.
std::optional<std::string> posix_fault(const std::string& what, const PosixFacts& facts,
                                       std::uint32_t self);

enum class AceType { Allow, Deny };

/// One entry of a DACL as it applies to the object itself.
struct AceFacts {
    AceType type = AceType::Allow;
    std::string sid;         // "S-1-5-32-545"
    std::uint32_t mask = 0;  // the access rights, generic ones included
    bool inherit_only = false;
};

struct AclFacts {
    std::string owner;                          // the owner's SID
    std::optional<std::vector<AceFacts>> dacl;  // none: a null DACL, which lets anyone in
};

std::optional<std::string> acl_fault(const std::string& what, const AclFacts& facts,
                                     const std::string& self);

/// The rule for `file` and the folder that holds it, on this system.
std::optional<std::string> config_trust_fault(const std::filesystem::path& file);

}  // namespace bridge
