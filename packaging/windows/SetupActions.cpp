// The installer's custom actions around the machine's bridge.json (%ProgramData%\Tavrin), loaded
// by msiexec from the package's Binary table:
//
//   CheckSettings   immediate, before InstallValidate: checks ORIGINS, CONFIG and PORT as the
//                   bridge would, so a bad value fails the install before anything is put in
//                   place, and hands the file's text to WriteSettings
//   WriteSettings   deferred, as LocalSystem: makes the folder writable by administrators only
//                   (under %ProgramData% every user may create files, and the machine file is
//                   the policy) and writes bridge.json when there is something to write
//
// Under msiexec /qn a message reaches only the installer's log, which is often not kept; every
// outcome is therefore also a line in %ProgramData%\Tavrin\install.log.

#include <windows.h>
// windows.h first: the installer's and the security headers build on its types.
#include <aclapi.h>
#include <msi.h>
#include <msiquery.h>
#include <sddl.h>
#include <shlobj.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "bridge/policy/InstallSettings.h"
#include "support/Utf8Files.h"

namespace {

namespace fs = std::filesystem;

std::string utf8(const std::wstring& text) {
    return mykad::utf8_text(fs::path(text));
}

std::wstring wide(const std::string& text) {
    return mykad::utf8_path(text).wstring();
}

std::wstring property(MSIHANDLE install, const wchar_t* name) {
    DWORD size = 0;
    wchar_t none[1] = L"";
    if (MsiGetPropertyW(install, name, none, &size) != ERROR_MORE_DATA) {
        return {};
    }
    std::wstring value(++size, L'\0');
    if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) {
        return {};
    }
    value.resize(size);
    return value;
}

fs::path settings_folder() {
    PWSTR data = nullptr;
    fs::path folder;
    if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &data) == S_OK) {
        folder = fs::path(data) / L"Tavrin";
    }
    CoTaskMemFree(data);
    return folder;
}

/// One line in install.log; an install must not fail for want of its log.
void log_line(const std::string& line) {
    const fs::path folder = settings_folder();
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    const std::time_t now = std::time(nullptr);
    char stamp[32] = "";
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", std::gmtime(&now));
    std::ofstream(folder / L"install.log", std::ios::app | std::ios::binary)
        << stamp << line << "\r\n";
}

/// Shown in a dialog when the install has a user interface, else written to the installer's log.
/// The installer formats the text, where square brackets name properties: they are escaped.
void tell_installer(MSIHANDLE install, const std::string& text) {
    std::wstring escaped;
    for (const wchar_t c : wide(text)) {
        if (c == L'[' || c == L']') {
            escaped += L"[\\";
            escaped += c;
            escaped += L']';
        } else {
            escaped += c;
        }
    }
    const MSIHANDLE record = MsiCreateRecord(0);
    MsiRecordSetStringW(record, 0, escaped.c_str());
    MsiProcessMessage(install, INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), record);
    MsiCloseHandle(record);
}

/// SYSTEM and administrators may change the folder and its files; users may read them.
bool lock_folder(const fs::path& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)", SDDL_REVISION_1,
            &descriptor, nullptr)) {
        return false;
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    const bool locked =
        GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) &&
        SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
    LocalFree(descriptor);
    return locked;
}

/// Beside the target first, then renamed over it: a failed write leaves the old file whole.
bool write_whole(const fs::path& target, const std::string& text) {
    const fs::path fresh = fs::path(target).concat(L".new");
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            return false;
        }
    }
    return MoveFileExW(fresh.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall CheckSettings(MSIHANDLE install) {
    const bridge::InstallSettings settings = bridge::install_settings({
        .origins = utf8(property(install, L"ORIGINS")),
        .config = utf8(property(install, L"CONFIG")),
        .port = utf8(property(install, L"PORT")),
    });
    if (const auto* fault = std::get_if<bridge::SettingsFault>(&settings)) {
        const std::string text = "Tavrin was not installed: " + fault->message;
        log_line(text);
        tell_installer(install, text);
        return ERROR_INSTALL_FAILURE;
    }
    // The deferred action sees only this text: empty keeps the file an administrator wrote.
    const auto* written = std::get_if<bridge::SettingsText>(&settings);
    MsiSetPropertyW(install, L"WriteSettings", written ? wide(written->json).c_str() : L"");
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT __stdcall WriteSettings(MSIHANDLE install) {
    const std::string json = utf8(property(install, L"CustomActionData"));
    const fs::path folder = settings_folder();
    std::error_code error;
    fs::create_directories(folder, error);
    if (folder.empty() || error || !lock_folder(folder)) {
        const std::string text = "Tavrin was not installed: the settings folder " +
                                 mykad::utf8_text(folder) + " could not be made or protected";
        log_line(text);
        tell_installer(install, text);
        return ERROR_INSTALL_FAILURE;
    }
    if (json.empty()) {
        log_line("installed; bridge.json left as it was");
        return ERROR_SUCCESS;
    }
    if (!write_whole(folder / L"bridge.json", json)) {
        const std::string text =
            "Tavrin was not installed: " + mykad::utf8_text(folder / L"bridge.json") +
            " could not be written";
        log_line(text);
        tell_installer(install, text);
        return ERROR_INSTALL_FAILURE;
    }
    log_line("installed; bridge.json written from the installer's properties");
    return ERROR_SUCCESS;
}
