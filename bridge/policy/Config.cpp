#include "bridge/policy/Config.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

#include "card/ReadRequest.h"
#include "support/Utf8Files.h"

namespace bridge {
namespace {

using nlohmann::json;

/// Thrown inside the parser only; parse_config turns it into the result's message.
struct Fault {
    std::string text;
};

// Members left out keep Grant's own defaults, so an empty object is a valid grant. `origin` is
// used only in the messages.
Grant parse_grant(const std::string& origin, const json& value) {
    if (!value.is_object()) {
        throw Fault{"the grant of " + origin + " is not an object"};
    }
    Grant grant;
    for (const auto& [key, member] : value.items()) {
        if (key == "fields") {
            if (!member.is_array()) {
                throw Fault{"\"fields\" of " + origin + " is not a list of field names"};
            }
            for (const json& field : member) {
                if (!field.is_string()) {
                    throw Fault{"\"fields\" of " + origin + " holds something other than a name"};
                }
                const std::string name = field.get<std::string>();
                const mykad::FieldSpec* spec = mykad::find_field(name);
                if (spec == nullptr) {
                    throw Fault{"unknown field \"" + name + "\" granted to " + origin +
                                ". Valid fields: " + mykad::valid_keys()};
                }
                grant.fields.insert(*spec);
            }
        } else if (key == "photo") {
            if (!member.is_boolean()) {
                throw Fault{"\"photo\" of " + origin + " is not true or false"};
            }
            grant.photo = member.get<bool>() ? PhotoGrant::Granted : PhotoGrant::Refused;
        } else if (key == "frames") {
            if (!member.is_boolean()) {
                throw Fault{"\"frames\" of " + origin + " is not true or false"};
            }
            grant.frames = member.get<bool>() ? FrameGrant::AnyTop : FrameGrant::GrantedTopOnly;
        } else {
            // A misspelt member stops the program here; if it were skipped, the grant would
            // silently differ from what was written.
            throw Fault{"unknown member \"" + key + "\" in the grant of " + origin +
                        " (a grant has \"fields\", \"photo\" and \"frames\")"};
        }
    }
    return grant;
}

/// A member named twice: JSON keeps the last silently, which could be the broader grant.
void refuse_duplicates(std::string_view text) {
    struct Open {
        std::string name;  // the member this object is the value of ("" at the top)
        std::set<std::string> keys;
    };
    // The objects still open at this point of the text, outermost first. When an object starts,
    // last_key still holds the key read just before it, which becomes that object's name.
    std::vector<Open> objects;
    std::string last_key;
    json::parser_callback_t check = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            objects.push_back({objects.empty() ? "" : last_key, {}});
        } else if (event == json::parse_event_t::object_end && !objects.empty()) {
            objects.pop_back();
        } else if (event == json::parse_event_t::key && !objects.empty()) {
            last_key = parsed.get<std::string>();
            if (!objects.back().keys.insert(last_key).second) {
                throw Fault{objects.size() == 2 && objects.back().name == "origins"
                                ? "the origin \"" + last_key + "\" is listed twice"
                                : "\"" + last_key + "\" is given twice"};
            }
        }
        return true;
    };
    try {
        // The parsed value is dropped; the parse is run for its callback. A Fault thrown there is
        // not a json::exception, so it passes the handler below and reaches parse_config.
        const json ignored = json::parse(text, check);
    } catch (const json::exception&) {
        // Malformed JSON: the first parse has said how already.
    }
}

Config parse(std::string_view text) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception& error) {  // parse_error, and out_of_range for 1e999
        throw Fault{std::string("not valid JSON: ") + error.what()};
    }
    // Needs the raw text, because `document` has already kept just one of two equal keys. It runs
    // after the parse above so that malformed text is reported there with the parser's own
    // message.
    refuse_duplicates(text);
    if (!document.is_object()) {
        throw Fault{"the config is not a JSON object"};
    }
    Config config;
    for (const auto& [key, member] : document.items()) {
        if (key == "port") {
            // 80.0 and "80" are both refused, as neither is stored as an integer. The range is
            // tested on the wide value, before the cast below could wrap 65616 to 80.
            if (!member.is_number_integer() || member.get<long long>() < 1 ||
                member.get<long long>() > 65535) {
                throw Fault{"\"port\" is not a number from 1 to 65535"};
            }
            config.port = static_cast<std::uint16_t>(member.get<long long>());
        } else if (key == "origins") {
            if (!member.is_object()) {
                throw Fault{"\"origins\" is not an object of origin -> grant"};
            }
            for (const auto& [origin, grant] : member.items()) {
                if (const auto fault = origin_fault(origin)) {
                    throw Fault{"\"" + origin + "\" is not an origin: " + *fault};
                }
                config.origins.emplace(origin, parse_grant(origin, grant));
            }
        } else if (key == "allow_insecure_origins") {
            if (!member.is_boolean()) {
                throw Fault{"\"allow_insecure_origins\" is not true or false"};
            }
            config.insecure_origins =
                member.get<bool>() ? InsecureOrigins::Allowed : InsecureOrigins::Refused;
        } else {
            throw Fault{"unknown member \"" + key +
                        "\" (a config has \"port\", \"origins\" and \"allow_insecure_origins\")"};
        }
    }
    // Waits until the loop is done, so that the outcome does not depend on whether
    // "allow_insecure_origins" is met before or after "origins".
    if (config.insecure_origins == InsecureOrigins::Refused) {
        for (const auto& [origin, grant] : config.origins) {
            if (insecure_origin(origin)) {
                throw Fault{"\"" + origin +
                            "\" is plain http:// on another computer: anyone on the network path "
                            "could read the card through its pages. Serve it over https://, or "
                            "set \"allow_insecure_origins\": true"};
            }
        }
    }
    return config;
}

}  // namespace

ConfigResult parse_config(std::string_view text, const std::string& file) {
    try {
        return parse(text);
    } catch (const Fault& fault) {
        return tl::unexpected("config " + file + ": " + fault.text);
    }
}

ConfigResult load_config(const std::filesystem::path& file) {
    std::error_code ignored;
    // Some systems open a folder as a stream without complaint, and it would then be reported as
    // bad JSON. With the error_code overload a missing file gives false instead of throwing, and
    // the open below reports it.
    if (std::filesystem::is_directory(file, ignored)) {
        return tl::unexpected("config " + mykad::utf8_text(file) + ": is a folder, not a file");
    }
    // Binary mode hands the parser the file's bytes as they are, without line-end translation on
    // Windows.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return tl::unexpected("config " + mykad::utf8_text(file) + ": cannot be read");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_config(text.str(), mykad::utf8_text(file));
}

}  // namespace bridge
