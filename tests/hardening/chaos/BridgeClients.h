#pragma once
// The bridge's two kinds of client during a soak, each on a thread of its own:
//
//   EventListener(port, origin)   keeps an event stream open (opening it again when it drops) and
//                                 notes every event with the time it arrived
//   ReadPoster(port, origin)      posts reads of the name and NRIC one after another and notes
//                                 each answer's status and NRIC, or that none came in time
//
// Both speak plain HTTP/1.1 over a loopback socket, as a local program or a page's fetch would.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace chaos {

using Clock = std::chrono::steady_clock;

/// One event as the stream delivered it.
struct StreamEvent {
    Clock::time_point at;
    std::string name;    // "card-inserted", ...
    std::string reader;  // from its data
};

class EventListener {
  public:
    EventListener(std::uint16_t port, std::string origin);
    ~EventListener();
    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;

    std::vector<StreamEvent> events() const;
    /// How many times the stream was opened (1 when it never dropped).
    int openings() const { return openings_; }
    /// Statuses other than 200 the bridge answered a stream request with.
    std::vector<int> refusals() const;

  private:
    void run();

    std::uint16_t port_;
    std::string origin_;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> openings_ = 0;
    mutable std::mutex mutex_;
    std::vector<StreamEvent> events_;
    std::vector<int> refusals_;
    std::thread thread_;
};

/// What one posted read came to.
struct ReadAnswer {
    int status = 0;    // 0: no answer within the limit, or the connection failed
    std::string nric;  // from a 200's record
    std::string name;
    std::string error;
};

class ReadPoster {
  public:
    /// Posts a read every `pause` at most, each allowed `limit` for its answer.
    ReadPoster(std::uint16_t port, std::string origin, std::chrono::milliseconds pause,
               std::chrono::milliseconds limit);
    ~ReadPoster();
    ReadPoster(const ReadPoster&) = delete;
    ReadPoster& operator=(const ReadPoster&) = delete;

    /// Holds off (finishing the read under way) until resume(): a quiet moment for a measurement.
    void pause();
    void resume();
    std::vector<ReadAnswer> answers() const;

  private:
    void run();

    std::uint16_t port_;
    std::string origin_;
    std::chrono::milliseconds pause_;
    std::chrono::milliseconds limit_;
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> paused_ = false;
    std::atomic<bool> idle_ = true;
    mutable std::mutex mutex_;
    std::vector<ReadAnswer> answers_;
    std::thread thread_;
};

}  // namespace chaos
