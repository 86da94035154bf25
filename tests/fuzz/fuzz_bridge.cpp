// The bridge's request handling and its config loader over arbitrary bytes.
//
// Input: the first byte picks the target. Even: the rest is what a client sends, fed through
// Beast's request parser (with the bridge's header and body bounds) to the Handler, whose answer
// is checked: JSON that parses back, CORS only for the one listed origin that asked (never "*"),
// a status the bridge documents, and for reads the fields within the origin's grant. Odd: the
// rest is a config file, which either loads or is refused with a message naming the file.
// The card side is an in-memory stand-in: what is fuzzed here is everything in front of it.

#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "bridge/http/Handler.h"
#include "bridge/policy/Config.h"
#include "tests/bridge/FieldSets.h"
#include "tests/fuzz/checks.h"
#include "tests/fuzz/stand_in_card.h"

namespace {

namespace http = boost::beast::http;
using fuzz::require;

constexpr const char* ALLOWED = "https://clinic.example";

using fuzz::StandInCard;

bridge::Policy policy() {
    bridge::Policy policy;
    policy.port = 24880;
    policy.origins[ALLOWED] = bridge::Grant{bridge::fields_of({"name", "nric"}), bridge::PhotoGrant::Refused};
    policy.origins["http://localhost:8000"] = bridge::full_grant();
    return policy;
}

void check_response(const bridge::Request& request, const bridge::Response& response) {
    static const std::set<int> statuses{200, 204, 400, 403, 404, 405, 409, 422, 503};
    require(statuses.contains(response.result_int()), "a status the bridge documents");
    const auto allow_origin = response.find(http::field::access_control_allow_origin);
    if (allow_origin != response.end()) {
        require(allow_origin->value() != "*", "never Access-Control-Allow-Origin: *");
        require(allow_origin->value() == request[http::field::origin],
                "CORS only for the origin that asked");
        require(policy().origins.contains(allow_origin->value()), "CORS only for listed origins");
        require(response[http::field::vary] == "Origin", "Vary: Origin with CORS");
    }
    if (response.result() != http::status::no_content) {
        const auto body = nlohmann::json::parse(response.body(), nullptr, false);
        require(!body.is_discarded() && body.is_object(), "every answer is a JSON object");
        require(response.result() == http::status::ok || body.contains("error"),
                "every error answer says why");
    }
}

void fuzz_request(std::string_view bytes) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(8 * 1024);
    parser.body_limit(4 * 1024);
    parser.eager(true);
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec || !parser.is_done()) {
        return;
    }
    const bridge::Request request = parser.release();
    StandInCard card;
    const bridge::Handler handler(policy(), card);
    const bridge::Route route = handler.route(request);
    if (const auto* response = std::get_if<bridge::Response>(&route)) {
        return check_response(request, *response);
    }
    if (const auto* job = std::get_if<bridge::ReadJob>(&route)) {
        require(request.method() == http::verb::post && request.target() == "/v1/read",
                "reads come only from POST /v1/read");
        if (job->asker.origin == std::string(ALLOWED)) {
            for (const std::string_view key : job->query.fields.keys()) {
                require(key == "name" || key == "nric", "a read stays within the grant");
            }
            require(job->query.photo == bridge::PhotoChoice::Skip, "no photo without a grant");
        }
        return check_response(request, handler.answer_read(*job, card.read(job->query)));
    }
    require(request.target() == "/v1/events", "streams come only from /v1/events");
}

void fuzz_config(std::string_view text) {
    const bridge::ConfigResult result = bridge::parse_config(text, "fuzz.json");
    if (!result) {
        require(result.error().starts_with("config fuzz.json: "), "a config fault names the file");
        return;
    }
    for (const auto& [origin, grant] : result->origins) {
        require(!bridge::origin_fault(origin), "only origins are granted");
        require(grant.fields.size() <= 21, "only the 21 fields are granted");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        fuzz_request(rest);
    } else {
        fuzz_config(rest);
    }
    return 0;
}
