#include "bridge/http/Server.h"

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <thread>
#include <vector>

#include "bridge/http/Listener.h"
#include "bridge/http/ServerState.h"

namespace bridge {

namespace net = boost::asio;

struct Server::Impl {
    Impl(Policy policy, CardAccess& card, Limits limits, LogSink log)
        : state(ioc, listen(std::move(policy), log), card, limits, log) {}

    /// Binds both addresses; the policy's Host check then names the port actually bound.
    Policy listen(Policy policy, const LogSink& log);
    void shutdown();
    void watch_events();

    net::io_context ioc{1};
    // Made by listen() before the state exists, which the listeners only use once they accept.
    std::vector<std::unique_ptr<Listener>> listeners;
    std::uint16_t port = 0;
    ServerState state;
    net::signal_set signals{ioc};
    std::thread event_thread;
    std::atomic<bool> stopping{false};
};

Policy Server::Impl::listen(Policy policy, const LogSink& log) {
    // Loopback only, and no option for anything else: the card must not be reachable from the
    // network.
    listeners.push_back(
        std::make_unique<Listener>(ioc, state, net::ip::make_address_v4("127.0.0.1"), policy.port));
    port = listeners.front()->port();
    try {
        listeners.push_back(
            std::make_unique<Listener>(ioc, state, net::ip::make_address_v6("::1"), port));
    } catch (const boost::system::system_error& error) {
        log(std::string("not listening on [::1]: ") + error.what());
    }
    policy.port = port;
    return policy;
}

void Server::Impl::shutdown() {
    if (state.shut) {
        return;
    }
    state.shut = true;
    for (auto& listener : listeners) {
        listener->stop();
    }
    signals.cancel();
    state.close_all();
}

void Server::Impl::watch_events() {
    while (!stopping) {
        std::vector<CardEvent> events = state.card.wait_events(std::chrono::seconds(1));
        if (!events.empty() && !stopping) {
            net::post(ioc, [this, events = std::move(events)] { state.broadcast(events); });
        }
    }
}

Server::Server(Policy policy, CardAccess& card, Limits limits, LogSink log)
    : impl_(std::make_shared<Impl>(std::move(policy), card, limits, std::move(log))) {
    for (auto& listener : impl_->listeners) {
        listener->accept();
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
        impl.signals.async_wait([this](boost::system::error_code ec, int) {
            if (!ec) {
                stop();
            }
        });
    }
    impl.event_thread = std::thread([&impl] { impl.watch_events(); });
    impl.ioc.run();
    impl.stopping = true;
    impl.state.card.cancel();
    impl.event_thread.join();
    // A read still on the card finishes, and its answer is dropped with its closed connection.
    impl.state.card_thread.join();
    impl.ioc.restart();
    impl.ioc.run();
}

void Server::stop() {
    impl_->stopping = true;
    net::post(impl_->ioc, [impl = impl_.get()] { impl->shutdown(); });
}

}  // namespace bridge
