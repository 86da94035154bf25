#include "tests/bridge/HttpClient.h"

#include <poll.h>

#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <filesystem>

namespace bridge_test {

namespace net = boost::asio;
using tcp = net::ip::tcp;

std::string Answer::header(std::string_view name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? "(none)" : std::string(found->value());
}

Answer ask(std::uint16_t port, http::verb method, std::string_view target,
           const std::map<std::string, std::string>& headers, const std::string& body) {
    net::io_context ioc;
    boost::beast::tcp_stream stream(ioc);
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> request{method, target, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& [name, value] : headers) {
        // An empty Host value removes the field set above, which makes a request without any Host;
        // every other header replaces the value already there.
        if (name == "Host" && value.empty()) {
            request.erase(http::field::host);
        } else {
            request.set(name, value);
        }
    }
    request.keep_alive(false);
    request.body() = body;
    // A POST with an empty body still needs its Content-Length: 0, which prepare_payload writes; a
    // GET without a body goes out with no length at all.
    if (!body.empty() || method == http::verb::post) {
        request.prepare_payload();
    }
    http::write(stream, request);
    boost::beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(16 * 1024 * 1024);
    http::read(stream, buffer, parser);
    const auto& response = parser.get();
    Answer answer;
    answer.status = response.result_int();
    for (const auto& field : response.base()) {
        // insert, unlike set, keeps repeated fields such as two Set-Cookie lines.
        answer.headers.insert(field.name_string(), field.value());
    }
    answer.body = response.body();
    return answer;
}

RawClient::RawClient(std::uint16_t port) : socket_(ioc_) {
    socket_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
}

void RawClient::send(std::string_view bytes) {
    net::write(socket_, net::buffer(bytes.data(), bytes.size()));
}

std::string RawClient::read_until(std::string_view needle, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received_.find(needle) == std::string::npos) {
        // What is left is worked out again on each round, so a peer that sends byte by byte cannot
        // stretch the total wait beyond the timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd fd{socket_.native_handle(), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char chunk[4096];
        boost::system::error_code ec;
        const std::size_t n = socket_.read_some(net::buffer(chunk), ec);
        if (ec) {
            // A reset counts as closed just as an orderly end does; a timeout leaves the flag as
            // it was.
            closed_ = ec == net::error::eof || ec == net::error::connection_reset;
            break;
        }
        received_.append(chunk, n);
    }
    return received_;
}

bool RawClient::closed_by_peer(std::chrono::milliseconds timeout) {
    // The length 7 is given because the needle begins with a NUL: taken as a C string it would be
    // empty, be found at once, and end the wait before anything was read.
    read_until(std::string_view("\0never\0", 7), timeout);
    return closed_;
}

std::string decode_base64(std::string_view text) {
    namespace b64 = boost::beast::detail::base64;
    std::string bytes(b64::decoded_size(text.size()), '\0');
    // decoded_size is an upper bound that ignores padding: "QQ==" reserves 3 bytes but decodes to
    // 1, so the string is cut to the count decode returns.
    bytes.resize(b64::decode(bytes.data(), text.data(), text.size()).first);
    return bytes;
}

std::size_t open_descriptors() {
    std::size_t count = 0;
    // The iterator's own open directory is counted too, so compare two of these counts rather than
    // reading one as exact.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

}  // namespace bridge_test
