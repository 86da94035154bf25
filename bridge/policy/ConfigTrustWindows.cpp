// The config's owner and access list as Windows keeps them.

#include <windows.h>
// windows.h first: the security headers build on its types.
#include <aclapi.h>
#include <sddl.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "bridge/policy/ConfigTrust.h"
#include "support/Utf8Files.h"

namespace bridge {
namespace {

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

// The converted string is the system's own allocation, so it is copied and then freed; a null or
// invalid SID gives nothing.
std::optional<std::string> sid_text(PSID sid) {
    LPSTR text = nullptr;
    if (sid == nullptr || !ConvertSidToStringSidA(sid, &text)) {
        return std::nullopt;
    }
    std::string copy = text;
    LocalFree(text);
    return copy;
}

std::optional<std::string> own_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return std::nullopt;
    }
    DWORD size = 0;
    // Called without a buffer only to learn the size: it fails but fills in `size`, since the SID
    // behind TOKEN_USER varies in length.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    const bool read =
        size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    // User.Sid points into `buffer`, so the text is made while that still lives.
    return read ? sid_text(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid)
                : std::nullopt;
}

std::optional<std::string> fault_of(const std::string& what, const std::filesystem::path& path,
                                    const std::string& self) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = GetNamedSecurityInfoW(
        path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &owner, nullptr, &dacl, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        return what + " cannot be looked at (error " + std::to_string(status) + ")";
    }
    // `owner` and `dacl` point into this one block, so it must stay alive until the last entry is
    // read; it is freed on each return from here on.
    const std::unique_ptr<void, LocalFreer> held(descriptor);
    AclFacts facts;
    facts.owner = sid_text(owner).value_or("an unknown owner");
    // A null DACL stays nullopt, while one with no entries becomes an empty list. The two mean
    // opposite things, as an empty DACL grants no one access.
    if (dacl != nullptr) {
        facts.dacl.emplace();
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* raw = nullptr;
            if (!GetAce(dacl, i, &raw)) {
                continue;
            }
            const auto* header = static_cast<const ACE_HEADER*>(raw);
            AceFacts ace;
            if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
                const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
                ace.mask = allowed->Mask;
                // SidStart is the first DWORD of the SID, which lies inside the entry itself and
                // is not freed apart.
                ace.sid =
                    sid_text(const_cast<DWORD*>(&allowed->SidStart)).value_or("an unknown account");
            } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
                ace.type = AceType::Deny;
            } else {
                continue;  // object and callback entries do not appear on files
            }
            // Such an entry on a folder is only passed on to its children and does not govern the
            // folder itself.
            ace.inherit_only = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
            facts.dacl->push_back(std::move(ace));
        }
    }
    return acl_fault(what, facts, self);
}

}  // namespace

std::optional<std::string> config_trust_fault(const std::filesystem::path& file) {
    const std::optional<std::string> self = own_sid();
    // The rule accepts this user as an owner, so not knowing who that is counts as a fault before
    // any path is looked at.
    if (!self) {
        return std::string("this process's own user cannot be told");
    }
    const std::filesystem::path absolute = std::filesystem::absolute(file);
    if (auto fault = fault_of("the file " + mykad::utf8_text(absolute), absolute, *self)) {
        return fault;
    }
    const std::filesystem::path folder = absolute.parent_path();
    return fault_of("the folder " + mykad::utf8_text(folder), folder, *self);
}

}  // namespace bridge
