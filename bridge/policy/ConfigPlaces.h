#pragma once
// Where the bridge and the native messaging host find their config when no --config names one,
// and the one rule between the machine's file and the user's: the machine's file, when present,
// is the whole policy and the user's is not read at all. A user's file can therefore never widen
// what the administrator granted, nor narrow it in a way that would hide the administrator's
// intent from a help desk reading the machine file.
//
//   Linux     machine  /etc/mykad-bridge/bridge.json
//             user     $XDG_CONFIG_HOME/mykad-bridge/bridge.json (default ~/.config/...)
//   Windows   machine  %ProgramData%\Tavrin\bridge.json
//             user     %APPDATA%\mykad-bridge\bridge.json
//
//   config_places(env)          the two places on this system, from its environment
//   choose_config(given, p)     which file (if any) holds the policy
//   load_chosen(choice)         that file's config (none: no grants), or the fault that stops us
//   load_config(given)          the three above for this process: what both programs start with

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "bridge/policy/Config.h"

namespace bridge {

/// An environment variable's value as UTF-8 text, or nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;

/// This process's environment (wide on Windows, so that any letter in a path survives).
Environment process_environment();

struct ConfigPlaces {
    std::filesystem::path machine;
    std::optional<std::filesystem::path> user;  // none without a home to put it in
};

ConfigPlaces config_places(const Environment& env);

enum class ConfigScope { Given, Machine, User, None };

struct ConfigChoice {
    ConfigScope scope = ConfigScope::None;
    std::optional<std::filesystem::path> file;
    /// The user's file, present but not read because the machine's file is the policy.
    std::optional<std::filesystem::path> overruled;
};

/// --config when given; else the machine's file when it is there (or cannot even be looked at:
/// a machine policy we cannot see is not a reason to fall back to the user's); else the user's
/// file when it is there; else none.
ConfigChoice choose_config(const std::optional<std::filesystem::path>& given,
                           const ConfigPlaces& places);

struct ChosenConfig {
    Config config;
    std::string note;  // one log line: which file is the policy, and which was not read
};

/// The chosen file's config, or "config FILE: FAULT". With no file: no grants at all.
tl::expected<ChosenConfig, std::string> load_chosen(const ConfigChoice& choice,
                                                    const ConfigPlaces& places);

/// load_chosen(choose_config(given, this process's places)): `given` is --config as typed
/// (UTF-8), if it was.
tl::expected<ChosenConfig, std::string> load_config(const std::optional<std::string>& given);

}  // namespace bridge
