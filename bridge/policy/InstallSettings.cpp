/*
 * Turns the three installer properties into the text of a config file, or into the first fault
 * found. The CONFIG file is loaded as the base, PORT then replaces its port, and each word of
 * ORIGINS is added to its origins, so the later steps build on the earlier ones. The merged Config
 * is serialised and parsed back before its text is returned. Nothing is written to disk here.
 */
#include "bridge/policy/InstallSettings.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "support/Utf8Files.h"

namespace bridge {
namespace {

std::optional<std::uint16_t> port_number(const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no blanks or sign and reports overflow and empty text as errors. It stops
    // quietly at a tail, so "8080x" reads 8080 and is refused only by stop != end.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end || value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) {
        out.push_back(word);
    }
    return out;
}

}  // namespace

InstallSettings install_settings(const InstallProperties& properties) {
    if (properties.origins.empty() && properties.config.empty() && properties.port.empty()) {
        return KeepSettings{};
    }
    Config config;
    if (!properties.config.empty()) {
        ConfigResult loaded = load_config(mykad::utf8_path(properties.config));
        if (!loaded) {
            return SettingsFault{"CONFIG: " + loaded.error()};
        }
        config = std::move(*loaded);
    }
    if (!properties.port.empty()) {
        config.port = port_number(properties.port);
        if (!config.port) {
            return SettingsFault{"PORT \"" + properties.port +
                                 "\" is not a number from 1 to 65535"};
        }
    }
    if (!properties.origins.empty()) {
        const std::vector<std::string> origins = words(properties.origins);
        // A property of blanks only is not empty() yet yields no words, so it is a fault rather
        // than nothing to do.
        if (origins.empty()) {
            return SettingsFault{
                "ORIGINS holds no origin; give scheme://host:port origins "
                "separated by spaces"};
        }
        for (const std::string& origin : origins) {
            if (const auto fault = origin_fault(origin)) {
                return SettingsFault{"ORIGINS: \"" + origin + "\" is not an origin: " + *fault};
            }
            // The allowance can only come from the CONFIG file loaded above; without one, Config's
            // default decides.
            if (insecure_origin(origin) && config.insecure_origins == InsecureOrigins::Refused) {
                return SettingsFault{"ORIGINS: \"" + origin +
                                     "\" is plain http:// on another computer, which the bridge "
                                     "refuses; serve it over https://"};
            }
            // An origin that CONFIG lists already loses its own grant here: full_grant() replaces
            // it, with frames back at GrantedTopOnly.
            config.origins.insert_or_assign(origin, full_grant());
        }
    }
    // The bridge must start on what is written: its own loader has the last word on it.
    std::string text = config_text(config);
    const ConfigResult check = parse_config(text, "to be written");
    if (!check) {
        return SettingsFault{check.error()};
    }
    return SettingsText{std::move(text)};
}

std::string config_text(const Config& config) {
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    if (config.port) {
        document["port"] = *config.port;
    }
    if (config.insecure_origins == InsecureOrigins::Allowed) {
        document["allow_insecure_origins"] = true;
    }
    // Made even when there are no origins, so the key is in the text either way.
    nlohmann::ordered_json& origins = document["origins"] = nlohmann::ordered_json::object();
    for (const auto& [origin, grant] : config.origins) {
        // In the record's order, as an administrator reads the card's fields.
        nlohmann::ordered_json fields = nlohmann::ordered_json::array();
        for (const std::string_view key : grant.fields.keys()) {
            fields.push_back(key);
        }
        origins[origin] = {{"fields", fields}, {"photo", grant.photo == PhotoGrant::Granted}};
        // Written only when it departs from Grant's default, GrantedTopOnly.
        if (grant.frames == FrameGrant::AnyTop) {
            origins[origin]["frames"] = true;
        }
    }
    return document.dump(2) + "\n";
}

}  // namespace bridge
