#include "bridge/Server.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <csignal>
#include <deque>
#include <map>
#include <thread>

#include "bridge/Handler.h"

namespace bridge {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

/// Outside text (a path, an Origin header) as a log may show it: printable ASCII, bounded.
std::string loggable(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 200)) {
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return out.empty() ? "-" : out;
}

/// An event stream with more unsent events than this is too slow to keep up; it is closed.
constexpr std::size_t MAX_QUEUED_EVENTS = 64;

/// Connections past the cap that still get a 503 before the server just hangs up.
constexpr std::size_t REFUSALS = 64;

/// How long the server waits before accepting again when the process is out of descriptors.
constexpr auto ACCEPT_RETRY = 100ms;

}  // namespace

class Session;

struct Server::Impl {
    Impl(Policy policy, CardAccess& card, Limits limits, LogSink log)
        : card(card),
          limits(limits),
          log(std::move(log)),
          handler(listen(std::move(policy)), card) {}

    /// Binds both addresses; the policy's Host check then names the port actually bound.
    Policy listen(Policy policy);
    void accept(tcp::acceptor& acceptor);
    void shutdown();
    void broadcast(const std::vector<CardEvent>& events);
    std::vector<std::shared_ptr<Session>> live_sessions() const;
    void watch_events();

    net::io_context ioc{1};
    CardAccess& card;
    Limits limits;
    LogSink log;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::uint16_t port = 0;
    net::signal_set signals{ioc};
    net::steady_timer accept_retry{ioc};
    Handler handler;

    // Touched on the I/O thread only.
    std::map<std::uint64_t, std::weak_ptr<Session>> sessions;
    std::uint64_t next_id = 0;
    std::size_t streams = 0;
    bool reading = false;
    bool shut = false;

    net::thread_pool card_thread{1};  // the one read at a time runs here
    std::thread event_thread;
    std::atomic<bool> stopping{false};
};

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, Server::Impl& server)
        : server_(server), stream_(std::move(socket)), timer_(server.ioc), id_(server.next_id++) {}

    ~Session() {
        if (streaming_) {
            --server_.streams;
        }
        server_.sessions.erase(id_);
    }

    void start() {
        enroll();
        stream_.expires_after(server_.limits.header_timeout);
        read_header();
    }

    /// Answers 503 and closes: the server holds as many connections as it takes.
    void refuse() {
        enroll();
        send(error_response(
                 Asker{.origin = std::nullopt, .version = 11, .keep_alive = KeepAlive::No},
                 http::status::service_unavailable,
                 "The bridge is serving too many connections; try again shortly."),
             "-", "connection");
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
        timer_.cancel();
    }

    bool streaming() const { return streaming_; }

    void push_event(std::string text) {
        if (outbox_.size() >= MAX_QUEUED_EVENTS) {
            close();
            return;
        }
        outbox_.push_back(std::move(text));
        if (!writing_) {
            write_next();
        }
    }

  private:
    void enroll() { server_.sessions.emplace(id_, weak_from_this()); }

    void read_header() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.limits.max_header));
        parser_->body_limit(server_.limits.max_body);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->on_read(ec, Stage::Header);
                                });
    }

    enum class Stage { Header, Body };

    void on_read(beast::error_code ec, Stage stage) {
        if (ec == http::error::header_limit) {
            return reject(http::status::request_header_fields_too_large,
                          "The request headers are larger than 8 KiB.");
        }
        if (ec == http::error::body_limit) {
            return reject(http::status::payload_too_large,
                          "The request body is larger than 4 KiB.");
        }
        if (ec == beast::error::timeout) {
            server_.log("connection closed: request not complete in time");
            return close();
        }
        if (ec && (ec == http::error::end_of_stream || ec == http::error::partial_message ||
                   ec.category() != make_error_code(http::error::bad_version).category())) {
            return close();  // the client went away, or the socket failed: nobody to answer
        }
        if (ec) {
            return reject(http::status::bad_request, "The request is not valid HTTP.");
        }
        if (stage == Stage::Header && !parser_->is_done()) {
            http::async_read(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 self->on_read(ec, Stage::Body);
                             });
            return;
        }
        handle(parser_->release());
    }

    void reject(http::status status, const std::string& message) {
        send(error_response(
                 Asker{.origin = std::nullopt, .version = 11, .keep_alive = KeepAlive::No}, status,
                 message),
             "-", "malformed request");
    }

    void handle(const Request& request) {
        const std::string origin = loggable(request[http::field::origin]);
        const std::string what =
            std::string(request.method_string()) + " " + loggable(request.target());
        Route route = server_.handler.route(request);
        if (auto* response = std::get_if<Response>(&route)) {
            return send(std::move(*response), origin, what);
        }
        if (auto* job = std::get_if<EventStreamJob>(&route)) {
            if (server_.streams >= server_.limits.max_event_streams) {
                return send(error_response(job->asker, http::status::too_many_requests,
                                           "Too many event streams are open; close one first."),
                            origin, what);
            }
            return open_stream(job->asker, origin, what);
        }
        auto& job = std::get<ReadJob>(route);
        if (server_.reading) {
            return send(error_response(job.asker, http::status::conflict,
                                       "Another read is in progress. Try again when it has "
                                       "finished."),
                        origin, what);
        }
        server_.reading = true;
        net::post(server_.card_thread,
                  [self = shared_from_this(), job = std::move(job), origin, what]() mutable {
                      ReadResult result = self->server_.card.read(job.query);
                      // The session goes back whole to the I/O thread: were this thread to hold the
                      // last reference, the session would leave the I/O thread's map from here.
                      net::io_context& ioc = self->server_.ioc;
                      net::post(ioc, [self = std::move(self), job = std::move(job),
                                      result = std::move(result), origin = std::move(origin),
                                      what = std::move(what)] {
                          self->server_.reading = false;
                          self->send(self->server_.handler.answer_read(job, result), origin, what);
                      });
                  });
    }

    void send(Response response, const std::string& origin, const std::string& what) {
        server_.log(what + " " + std::to_string(response.result_int()) + " origin=" + origin);
        auto shared = std::make_shared<Response>(std::move(response));
        stream_.expires_after(server_.limits.idle_timeout);
        http::async_write(stream_, *shared,
                          [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
                              if (ec || !shared->keep_alive()) {
                                  return self->close();
                              }
                              self->wait_for_request();
                          });
    }

    /// Between requests: the connection may idle, but once a request starts its headers must
    /// come in time.
    void wait_for_request() {
        if (buffer_.size() > 0) {
            stream_.expires_after(server_.limits.header_timeout);
            return read_header();
        }
        stream_.expires_after(server_.limits.idle_timeout);
        stream_.async_read_some(buffer_.prepare(1024), [self = shared_from_this()](
                                                           beast::error_code ec, std::size_t n) {
            if (ec) {
                return self->close();
            }
            self->buffer_.commit(n);
            self->stream_.expires_after(self->server_.limits.header_timeout);
            self->read_header();
        });
    }

    void open_stream(const Asker& asker, const std::string& origin, const std::string& what) {
        server_.log(what + " 200 origin=" + origin + " (event stream)");
        streaming_ = true;
        ++server_.streams;
        stream_.expires_never();
        push_event(event_stream_header(asker));
        watch_for_hang_up();
    }

    /// Anything the client sends on an event stream is dropped; the read ends when it hangs up.
    void watch_for_hang_up() {
        stream_.async_read_some(net::buffer(discard_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (ec) {
                                        return self->close();
                                    }
                                    self->watch_for_hang_up();
                                });
    }

    void write_next() {
        writing_ = true;
        net::async_write(stream_, net::buffer(outbox_.front()),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             self->writing_ = false;
                             if (ec) {
                                 return self->close();
                             }
                             self->outbox_.pop_front();
                             self->arm_keep_alive();
                             if (!self->outbox_.empty()) {
                                 self->write_next();
                             }
                         });
    }

    /// A comment after every quiet spell keeps proxies and the browser from giving up on us.
    void arm_keep_alive() {
        timer_.expires_after(server_.limits.keep_alive);
        timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
            if (auto self = weak.lock(); self && !ec) {
                self->push_event(": keep-alive\n\n");
            }
        });
    }

    Server::Impl& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    net::steady_timer timer_;
    std::uint64_t id_;
    bool streaming_ = false;
    bool writing_ = false;
    std::deque<std::string> outbox_;
    std::array<char, 256> discard_{};
};

Policy Server::Impl::listen(Policy policy) {
    port = policy.port;
    const auto bind = [this](const net::ip::address& address, std::uint16_t on_port) {
        auto acceptor = std::make_unique<tcp::acceptor>(ioc);
        const tcp::endpoint endpoint(address, on_port);
        acceptor->open(endpoint.protocol());
#ifdef _WIN32
        // Windows' SO_REUSEADDR would let a second program bind a port that is listening, and
        // take some of its connections: exclusive use makes a taken port an error, as elsewhere.
        // Ignored where the system does not know the option.
        beast::error_code unsupported;
        acceptor->set_option(
            net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true),
            unsupported);
#else
        acceptor->set_option(net::socket_base::reuse_address(true));
#endif
        if (address.is_v6()) {
            acceptor->set_option(net::ip::v6_only(true));
        }
        acceptor->bind(endpoint);
        acceptor->listen(net::socket_base::max_listen_connections);
        return acceptor;
    };
    // Loopback only, and no option for anything else: the card must not be reachable from the
    // network.
    acceptors.push_back(bind(net::ip::make_address_v4("127.0.0.1"), port));
    port = acceptors.front()->local_endpoint().port();
    try {
        acceptors.push_back(bind(net::ip::make_address_v6("::1"), port));
    } catch (const boost::system::system_error& error) {
        log(std::string("not listening on [::1]: ") + error.what());
    }
    policy.port = port;
    return policy;
}

void Server::Impl::accept(tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &acceptor](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || shut) {
            return;
        }
        if (ec) {
            // Out of descriptors, most likely: wait rather than spin until some are freed.
            log("accept failed: " + ec.message());
            accept_retry.expires_after(ACCEPT_RETRY);
            accept_retry.async_wait([this, &acceptor](beast::error_code wait_ec) {
                if (!wait_ec && !shut) {
                    accept(acceptor);
                }
            });
            return;
        }
        if (sessions.size() >= limits.max_connections + REFUSALS) {
            socket.close(ec);  // past even the polite refusals: hang up at once
        } else if (sessions.size() >= limits.max_connections) {
            std::make_shared<Session>(std::move(socket), *this)->refuse();
        } else {
            std::make_shared<Session>(std::move(socket), *this)->start();
        }
        accept(acceptor);
    });
}

std::vector<std::shared_ptr<Session>> Server::Impl::live_sessions() const {
    // Copied out first: closing one may end it, and its destructor leaves the map.
    std::vector<std::shared_ptr<Session>> live;
    for (const auto& [id, weak] : sessions) {
        if (auto session = weak.lock()) {
            live.push_back(std::move(session));
        }
    }
    return live;
}

void Server::Impl::broadcast(const std::vector<CardEvent>& events) {
    for (const CardEvent& event : events) {
        const std::string text = event_text(event);
        for (const auto& session : live_sessions()) {
            if (session->streaming()) {
                session->push_event(text);
            }
        }
    }
}

void Server::Impl::watch_events() {
    while (!stopping) {
        std::vector<CardEvent> events = card.wait_events(1s);
        if (!events.empty() && !stopping) {
            net::post(ioc, [this, events = std::move(events)] { broadcast(events); });
        }
    }
}

void Server::Impl::shutdown() {
    if (shut) {
        return;
    }
    shut = true;
    beast::error_code ignored;
    for (auto& acceptor : acceptors) {
        acceptor->close(ignored);
    }
    accept_retry.cancel();
    signals.cancel();
    for (const auto& session : live_sessions()) {
        session->close();
    }
}

Server::Server(Policy policy, CardAccess& card, Limits limits, LogSink log)
    : impl_(std::make_shared<Impl>(std::move(policy), card, limits, std::move(log))) {
    for (auto& acceptor : impl_->acceptors) {
        impl_->accept(*acceptor);
    }
}

Server::~Server() {
    stop();
}

std::uint16_t Server::port() const {
    return impl_->port;
}

void Server::run(Signals signals) {
    Impl& impl = *impl_;
    if (signals == Signals::Handle) {
        impl.signals.add(SIGINT);
        impl.signals.add(SIGTERM);
        impl.signals.async_wait([this](beast::error_code ec, int) {
            if (!ec) {
                stop();
            }
        });
    }
    impl.event_thread = std::thread([&impl] { impl.watch_events(); });
    impl.ioc.run();
    impl.stopping = true;
    impl.card.cancel();
    impl.event_thread.join();
    // A read still on the card finishes, and its answer is dropped with its closed connection.
    impl.card_thread.join();
    impl.ioc.restart();
    impl.ioc.run();
}

void Server::stop() {
    impl_->stopping = true;
    net::post(impl_->ioc, [impl = impl_.get()] { impl->shutdown(); });
}

}  // namespace bridge
