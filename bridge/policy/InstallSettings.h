#pragma once
// The machine's bridge.json as an unattended install asks for it: the Windows installer's
// ORIGINS, CONFIG and PORT properties, checked before anything is installed and written once the
// programs are in place (packaging/windows/SetupActions.cpp).
//
//   install_settings(properties)   nothing to write, the file's text, or the fault naming the
//                                  property, so a bad value stops the install instead of leaving
//                                  a bridge that refuses to start
//   config_text(config)            a Config as the JSON the bridge reads back

#include <string>
#include <variant>

#include "bridge/policy/Config.h"

namespace bridge {

/// The properties as msiexec hands them over; empty means not given.
struct InstallProperties {
    std::string origins;  // space-separated origins, each granted every field and the photo
    std::string config;   // a config file to take as it is (checked first)
    std::string port;
};

/// No property given: whatever bridge.json an administrator wrote stays as it is.
struct KeepSettings {};
struct SettingsText {
    std::string json;
};
struct SettingsFault {
    std::string message;
};
using InstallSettings = std::variant<KeepSettings, SettingsText, SettingsFault>;

InstallSettings install_settings(const InstallProperties& properties);

std::string config_text(const Config& config);

}  // namespace bridge
