#pragma once
// A plain HTTP client for the bridge's tests, on Beast's client side, and raw sockets for the
// clients that misbehave on purpose.
//
//   ask(port, method, target, {headers}, body)   one request on a new connection, its answer
//   RawClient(port)                              a socket: send bytes, read what comes back
//   open_descriptors()                           how many descriptors this process holds
//   decode_base64(text)                          the bytes of a data URL's payload

#include <boost/asio.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace bridge_test {

namespace http = boost::beast::http;

struct Answer {
    int status = 0;
    http::fields headers;
    std::string body;

    nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(body); }
    /// A header's value, or "(none)".
    std::string header(std::string_view name) const;
};

/// Host is 127.0.0.1:PORT unless `headers` gives one ("" for none at all).
Answer ask(std::uint16_t port, http::verb method, std::string_view target,
           const std::map<std::string, std::string>& headers = {}, const std::string& body = {});

/// A connected socket with a deadline on every read.
class RawClient {
  public:
    explicit RawClient(std::uint16_t port);
    void send(std::string_view bytes);
    /// Reads until `needle` has arrived, the peer closes, or `timeout` passes; all read so far.
    std::string read_until(std::string_view needle,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5));
    /// Whether the peer closed the connection within `timeout`.
    bool closed_by_peer(std::chrono::milliseconds timeout);

  private:
    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::socket socket_;
    std::string received_;
    bool closed_ = false;
};

std::size_t open_descriptors();

std::string decode_base64(std::string_view text);

}  // namespace bridge_test
