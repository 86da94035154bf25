#include "tests/hardening/chaos/BridgeClients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>

namespace chaos {

namespace {

using namespace std::chrono_literals;

/// A loopback TCP connection that closes itself.
class Connection {
  public:
    explicit Connection(std::uint16_t port)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed socket() skips connect() and leaves `connected_` false, so callers test
        // connected() before they send.
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address),
                                           sizeof address) == 0;
    }
    ~Connection() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // send() may take only part of the bytes, hence the loop from `sent`. MSG_NOSIGNAL
            // turns a closed peer into an error return; without it SIGPIPE could end the whole
            // test process.
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    /// Appends what arrives within `wait` to `into`; false once the peer has closed or failed.
    bool receive(std::string& into, std::chrono::milliseconds wait) {
        pollfd ready{fd_, POLLIN, 0};
        // Silence for the length of `wait` still counts as open, so callers have to loop and keep
        // their own deadline.
        if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) {
            return true;
        }
        char buffer[4096];
        // One call takes at most 4096 bytes and may end in the middle of a header or event, which
        // is why callers collect the pieces in one string.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

  private:
    int fd_;
    bool connected_ = false;
};

// Leaves out the empty line that ends the head, so callers can add headers of their own and must
// then close it. An empty origin sends no Origin header.
std::string request_head(const std::string& method, const std::string& target, std::uint16_t port,
                         const std::string& origin) {
    std::string head =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!origin.empty()) {
        head += "Origin: " + origin + "\r\n";
    }
    return head;
}

/// The status of a response head "HTTP/1.1 NNN ...", once it has arrived whole.
std::optional<int> status_of(const std::string& received) {
    // "HTTP/1.1 " is nine characters, so the three digits sit at offsets 9 to 11 and twelve
    // characters are the least needed. Digits that do not parse give -1, which still ends the
    // caller's wait for a status.
    if (received.find("\r\n\r\n") == std::string::npos || received.size() < 12) {
        return std::nullopt;
    }
    try {
        return std::stoi(received.substr(9, 3));
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

// The thread starts inside the initialiser list. `thread_` is declared last in the class, so
// everything run() uses is already built; a member added after it would not be.
EventListener::EventListener(std::uint16_t port, std::string origin)
    : port_(port), origin_(std::move(origin)), thread_([this] { run(); }) {}

EventListener::~EventListener() {
    // The flag must be set before the join, since run() ends only on seeing it, after at most its
    // current wait.
    stopping_ = true;
    thread_.join();
}

std::vector<StreamEvent> EventListener::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<int> EventListener::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

void EventListener::run() {
    while (!stopping_) {
        Connection connection(port_);
        if (!connection.connected() ||
            !connection.send(request_head("GET", "/v1/events", port_, origin_) + "\r\n")) {
            std::this_thread::sleep_for(200ms);
            continue;
        }
        std::string received;
        std::optional<int> status;
        bool open = true;
        while (!stopping_ && open && !status) {
            open = connection.receive(received, 100ms);
            status = status_of(received);
        }
        // No status means the connection closed or a stop came before the head was whole; that is
        // retried but not counted as a refusal.
        if (!status || *status != 200) {
            if (status) {
                std::lock_guard lock(mutex_);
                refusals_.push_back(*status);
            }
            std::this_thread::sleep_for(500ms);
            continue;
        }
        ++openings_;
        // Only the head goes. Bytes that arrived behind it are the start of the stream and may
        // already hold an event.
        received.erase(0, received.find("\r\n\r\n") + 4);
        // Events are blocks of lines ending in an empty line; the stream is never chunked.
        while (!stopping_ && open) {
            open = connection.receive(received, 100ms);
            // One receive can bring several events or half of one: whole blocks are taken out and
            // the rest waits for more. Blocks that came just before a close are still handled, as
            // `open` is tested only afterwards.
            for (std::size_t end; (end = received.find("\n\n")) != std::string::npos;) {
                const std::string block = received.substr(0, end);
                received.erase(0, end + 2);
                StreamEvent event{Clock::now(), {}, {}};
                std::size_t line_start = 0;
                // For "event: x\ndata: {}", 17 characters, the lines start at 0 and 9; the last
                // one ends at 17, so `line_start` becomes 18 and the loop stops.
                while (line_start <= block.size()) {
                    std::size_t line_end = block.find('\n', line_start);
                    if (line_end == std::string::npos) {
                        line_end = block.size();
                    }
                    const std::string line = block.substr(line_start, line_end - line_start);
                    if (line.starts_with("event: ")) {
                        event.name = line.substr(7);
                    } else if (line.starts_with("data: ")) {
                        // With exceptions off, malformed JSON gives a discarded value that is no
                        // object, so the event is kept with an empty reader.
                        const auto data = nlohmann::json::parse(line.substr(6), nullptr, false);
                        if (data.is_object() && data.contains("reader") &&
                            data["reader"].is_string()) {
                            event.reader = data["reader"];
                        }
                    }
                    line_start = line_end + 1;
                }
                // A block without an event line, such as a bare comment, is dropped.
                if (!event.name.empty()) {
                    std::lock_guard lock(mutex_);
                    events_.push_back(std::move(event));
                }
            }
        }
    }
}

ReadPoster::ReadPoster(std::uint16_t port, std::string origin, std::chrono::milliseconds pause,
                       std::chrono::milliseconds limit)
    : port_(port), origin_(std::move(origin)), pause_(pause), limit_(limit), thread_([this] {
          run();
      }) {}

ReadPoster::~ReadPoster() {
    stopping_ = true;
    thread_.join();
}

void ReadPoster::pause() {
    // run() sets `idle_` after storing an answer, so a read under way can hold this call for about
    // as long as `limit_`.
    paused_ = true;
    while (!idle_) {
        std::this_thread::sleep_for(20ms);
    }
}

void ReadPoster::resume() {
    paused_ = false;
}

std::vector<ReadAnswer> ReadPoster::answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

void ReadPoster::run() {
    const std::string body = R"({"fields":["name","nric"]})";
    while (!stopping_) {
        if (paused_) {
            idle_ = true;
            std::this_thread::sleep_for(20ms);
            continue;
        }
        idle_ = false;
        ReadAnswer answer;
        Connection connection(port_);
        if (!connection.connected() ||
            !connection.send(
                request_head("POST", "/v1/read", port_, origin_) +
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body)) {
            answer.error = "cannot connect";
        } else {
            // The request asks for "Connection: close", so the closing marks the end of the answer
            // and no length is parsed.
            std::string received;
            const auto deadline = Clock::now() + limit_;
            bool open = true;
            while (open && Clock::now() < deadline) {
                open = connection.receive(received, 100ms);
            }
            const std::optional<int> status = status_of(received);
            // Still open here means the deadline passed. Even if a head had arrived, `status`
            // stays 0.
            if (open) {
                answer.error = "no whole answer within " + std::to_string(limit_.count()) + " ms";
            } else if (!status) {
                answer.error = "closed without an answer";
            } else {
                answer.status = *status;
                const auto json = nlohmann::json::parse(
                    received.substr(received.find("\r\n\r\n") + 4), nullptr, false);
                // Any other status is kept with an empty NRIC, and so is a 200 whose record lacks
                // a string NRIC.
                if (answer.status == 200 && json.is_object() && json.contains("record") &&
                    json["record"].contains("nric") && json["record"]["nric"].is_string()) {
                    answer.nric = json["record"]["nric"];
                    answer.name = json["record"].value("name", "");
                }
            }
        }
        {
            std::lock_guard lock(mutex_);
            answers_.push_back(std::move(answer));
        }
        idle_ = true;
        // The pause is slept in 20 ms slices so that the destructor need not wait it out.
        const auto until = Clock::now() + pause_;
        while (!stopping_ && Clock::now() < until) {
            std::this_thread::sleep_for(20ms);
        }
    }
}

}  // namespace chaos
