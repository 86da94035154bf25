// The bridge's config file over arbitrary bytes. It either loads, or is refused with a message
// naming the file. A config that loads grants only origins a browser can send, each once, only
// the record's fields, plain http:// only for this computer unless the file allows it; and the
// config written back as JSON loads again as the same config.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/policy/Config.h"
#include "tests/fuzz/checks.h"

namespace {

using fuzz::require;

std::string written_back(const bridge::Config& config) {
    nlohmann::json document = nlohmann::json::object();
    if (config.port) {
        document["port"] = *config.port;
    }
    if (config.insecure_origins == bridge::InsecureOrigins::Allowed) {
        document["allow_insecure_origins"] = true;
    }
    nlohmann::json origins = nlohmann::json::object();
    for (const auto& [origin, grant] : config.origins) {
        origins[origin] = {{"fields", grant.fields.keys()},
                           {"photo", grant.photo == bridge::PhotoGrant::Granted}};
    }
    document["origins"] = origins;
    return document.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bridge::ConfigResult result = bridge::parse_config(text, "fuzz.json");
    if (!result) {
        require(result.error().starts_with("config fuzz.json: "), "a config fault names the file");
        return 0;
    }
    const auto& config = *result;
    for (const auto& [origin, grant] : config.origins) {
        require(!bridge::origin_fault(origin), "only origins are granted");
        require(grant.fields.size() <= 21, "only the 21 fields are granted");
        require(config.insecure_origins == bridge::InsecureOrigins::Allowed ||
                    !bridge::insecure_origin(origin),
                "plain http:// only for this computer unless allowed");
    }
    const bridge::ConfigResult again = bridge::parse_config(written_back(config), "again.json");
    require(again.has_value(), "a config written back loads");
    const auto& reloaded = *again;
    require(reloaded.port == config.port && reloaded.origins == config.origins &&
                reloaded.insecure_origins == config.insecure_origins,
            "a config written back is the same config");
    return 0;
}
