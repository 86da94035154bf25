#pragma once
// One client connection speaking request and response: reads each request within the bounds,
// has the handler route it, answers it (a read after the card thread has done it), and keeps
// the connection for the next one. A request for the event stream hands the connection over
// to an EventStreamSession.
//
// Who is at the other end is asked of the system once, at the first request for anything but
// health, and holds for the connection's life: a kept-alive connection costs one lookup.
//
// A connection past the server's cap is admitted only to be refused: its request's headers are
// read, so that an allowed page learns from its 503 that the bridge is busy, not gone.

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <memory>
#include <optional>

#include "bridge/http/ServerState.h"
#include "bridge/peer/PeerVerdict.h"

namespace bridge {

enum class Admission { Serve, Refuse };

class HttpSession : public Connection, public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(boost::asio::ip::tcp::socket socket, ServerState& state, Admission admission);
    ~HttpSession() override;

    void start();
    void close() override;

  private:
    enum class Stage { Header, Body };

    void read_header();
    void on_read(boost::beast::error_code ec, Stage stage);
    void reject(http::status status, const std::string& message);
    void handle(const Request& request);
    void run_read(ReadJob job, const std::string& origin, const std::string& what);
    void open_stream(const Asker& asker, const std::string& origin, const std::string& what);
    void send(Response response, const std::string& origin, const std::string& what,
              const std::string& note = {});
    const PeerVerdict& peer();
    void wait_for_request();

    ServerState& state_;
    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Admission admission_;
    std::uint64_t id_ = 0;
    std::optional<PeerVerdict> peer_;  // asked once, at the first request that needs it
    bool handed_over_ = false;         // the connection went to an event stream
};

}  // namespace bridge
