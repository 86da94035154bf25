/*
 * Decides which single file holds the policy and loads it. config_places derives the candidate
 * paths from the environment, choose_config picks one by what exists, and load_chosen checks a
 * found file's trust before parsing it and writes the log note. Each step works on what it is
 * passed; only load_config at the end ties them to this process.
 */
#include "bridge/policy/ConfigPlaces.h"

#include <cstdlib>
#include <system_error>

#include "bridge/policy/ConfigTrust.h"
#include "support/Utf8Files.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;

/// Whether anything may stand at `path`: only a definite "not there" counts as absent.
bool may_exist(const fs::path& path) {
    // When the path cannot be examined, for instance for lack of permission, the type is something
    // other than not_found, so the path counts as present. The error itself is not needed.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return status.type() != fs::file_type::not_found;
}

std::string describe(const ConfigPlaces& places) {
    std::string text = mykad::utf8_text(places.machine);
    if (places.user) {
        text += ", " + mykad::utf8_text(*places.user);
    }
    return text;
}

}  // namespace

Environment process_environment() {
    // A variable that is set but empty also gives nothing, so callers fall back just as if it were
    // unset.
    return [](const char* name) -> std::optional<std::string> {
#ifdef _WIN32
        const std::string narrow(name);
        const std::wstring wide(narrow.begin(), narrow.end());  // the names are ASCII
        if (const wchar_t* value = _wgetenv(wide.c_str()); value && *value) {
            return mykad::utf8_text(fs::path(value));
        }
#else
        if (const char* value = std::getenv(name); value && *value) {
            return std::string(value);
        }
#endif
        return std::nullopt;
    };
}

ConfigPlaces config_places(const Environment& env) {
    ConfigPlaces places;
#ifdef _WIN32
    places.machine =
        mykad::utf8_path(env("ProgramData").value_or("C:\\ProgramData")) / "Tavrin" / "bridge.json";
    if (const auto appdata = env("APPDATA")) {
        places.user = mykad::utf8_path(*appdata) / "mykad-bridge" / "bridge.json";
    }
#else
    places.machine = "/etc/mykad-bridge/bridge.json";
    // A relative XDG_CONFIG_HOME is to be ignored, as the XDG base directory rules say.
    std::optional<fs::path> base;
    // An unset or relative XDG_CONFIG_HOME falls through to HOME. If that is not absolute either,
    // `base` stays empty and there is no user place.
    if (const auto xdg = env("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) {
        base = fs::path(*xdg);
    } else if (const auto home = env("HOME"); home && fs::path(*home).is_absolute()) {
        base = fs::path(*home) / ".config";
    }
    if (base) {
        places.user = *base / "mykad-bridge" / "bridge.json";
    }
#endif
    return places;
}

ConfigChoice choose_config(const std::optional<fs::path>& given, const ConfigPlaces& places) {
    if (given) {
        // Whether the file exists is not asked here: a missing one becomes a fault when it is
        // loaded, and does not lead on to the other places.
        return {ConfigScope::Given, given, std::nullopt};
    }
    const bool user_present = places.user && may_exist(*places.user);
    if (may_exist(places.machine)) {
        // The user's file is passed along only so that the note can say it was not read.
        return {ConfigScope::Machine, places.machine,
                user_present ? places.user : std::optional<fs::path>()};
    }
    if (user_present) {
        return {ConfigScope::User, places.user, std::nullopt};
    }
    return {};
}

tl::expected<ChosenConfig, std::string> load_chosen(const ConfigChoice& choice,
                                                    const ConfigPlaces& places) {
    if (!choice.file) {
        // Finding no file is a success with an empty Config, whereas a file that is found but
        // faulty is an error and no other file is tried.
        return ChosenConfig{Config{}, "config: none found (looked for " + describe(places) +
                                          "); no web page may read"};
    }
    // The machine's and the user's files are found, not named: another user must not have been
    // able to plant or change them. A file named by --config is the caller's own choice.
    if (choice.scope == ConfigScope::Machine || choice.scope == ConfigScope::User) {
        // Comes before the load, so that a file failing this check is never parsed.
        if (auto fault = config_trust_fault(*choice.file)) {
            return tl::unexpected("config " + mykad::utf8_text(*choice.file) +
                                  ": not trusted: " + *fault);
        }
    }
    // The overload for a path, which reads one file, not the one below that goes through the
    // places.
    ConfigResult loaded = load_config(*choice.file);
    if (!loaded) {
        return tl::unexpected(std::move(loaded.error()));
    }
    std::string note = "config: " + mykad::utf8_text(*choice.file);
    switch (choice.scope) {
        case ConfigScope::Machine:
            note += " (the machine's policy";
            note += choice.overruled
                        ? "; the user's " + mykad::utf8_text(*choice.overruled) + " is not read)"
                        : ")";
            break;
        case ConfigScope::User:
            note += " (the user's)";
            break;
        case ConfigScope::Given:
            note += " (--config)";
            break;
        case ConfigScope::None:
            break;
    }
    return ChosenConfig{std::move(*loaded), std::move(note)};
}

tl::expected<ChosenConfig, std::string> load_config(const std::optional<std::string>& given) {
    const ConfigPlaces places = config_places(process_environment());
    // `given` is converted explicitly from UTF-8, as a path built from a plain string on Windows
    // would be read in the system's code page.
    return load_chosen(
        choose_config(given ? std::optional(mykad::utf8_path(*given)) : std::nullopt, places),
        places);
}

}  // namespace bridge
