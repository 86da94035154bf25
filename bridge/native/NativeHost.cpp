/*
 * Serves one browser port with up to three threads. The caller of serve() reads and routes
 * messages, an event thread passes on card events once a watch has been asked for, and a reader
 * thread runs one card read at a time so that other messages are still answered meanwhile. All of
 * them write through Impl::send(). When the input ends or turns to garbage, serve() stops the
 * event thread and gives a running read a bounded time to finish.
 */
#include "bridge/native/NativeHost.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bridge/native/NativeMessages.h"

namespace bridge {
namespace {

using namespace std::chrono_literals;

/// How long the event thread waits on the card side before it looks whether to stop.
constexpr auto EVENT_POLL = 200ms;

constexpr std::string_view TOO_LARGE =
    "The answer is larger than the 1 MiB a browser takes from its host.";

}  // namespace

struct NativeHost::Impl {
    Impl(Policy policy, CardAccess& card, SendMessage send, LogSink log)
        : router(std::move(policy), card),
          card(card),
          log(std::move(log)),
          send_(std::move(send)) {}

    void send(const std::string& json) {
        // Held across the write, so that messages from different threads cannot mix their bytes.
        // After the first failed write nothing more is attempted.
        std::lock_guard lock(out_);
        if (!port_gone_ && !send_(json)) {
            port_gone_ = true;  // the browser went away; its answers have nobody to go to
        }
    }

    void watch_events() {
        while (!stopping) {
            const std::vector<CardEvent> events = card.wait_events(EVENT_POLL);
            // Events that come before the watch request are taken and dropped, not saved up for
            // it.
            if (!watching || stopping) {
                continue;
            }
            for (const CardEvent& event : events) {
                send(event_message(event));
            }
        }
    }

    void start_read(NativeRead job) {
        std::unique_lock lock(read_mutex);
        if (reading) {
            // Released first, so that a slow write does not hold up the reader thread as it
            // finishes.
            lock.unlock();
            return send(native_answer(job.id, error_reply(409, READ_IN_PROGRESS)));
        }
        reading = true;
        if (reader.joinable()) {
            // Joining with the mutex held cannot deadlock: the reader clears its flag under this
            // mutex as its last step and does not take it again. Without the join, assigning over
            // a joinable thread would terminate the process.
            reader.join();  // the last read's thread, which has sent its answer
        }
        reader = std::thread([this, job = std::move(job)] {
            const ReadResult result = card.read(job.query);
            std::string reply = router.answer_read(job, result);
            // An answer over the bound could not be framed, so the asker gets a short error under
            // the same id instead.
            if (reply.size() > MAX_OUTBOUND) {
                reply = native_answer(job.id, error_reply(500, TOO_LARGE));
            }
            send(reply);
            // The flag falls only after the answer is sent, so a second read cannot start, or its
            // answer overtake, before then.
            std::lock_guard done(read_mutex);
            reading = false;
            read_done.notify_all();
        });
    }

    /// Whether the read in progress (if any) ended within `bound`.
    ReadLeft release(std::chrono::milliseconds bound) {
        std::unique_lock lock(read_mutex);
        // Returns at once when no read is running. A detached reader still uses this object, so
        // after Running the host has to stay alive as long as that read does.
        if (!read_done.wait_for(lock, bound, [this] { return !reading; })) {
            reader.detach();
            return ReadLeft::Running;
        }
        lock.unlock();
        if (reader.joinable()) {
            reader.join();
        }
        return ReadLeft::None;
    }

    NativeRouter router;
    CardAccess& card;
    LogSink log;
    std::atomic<bool> watching{false};
    std::atomic<bool> stopping{false};
    std::thread events;

    std::mutex read_mutex;
    std::condition_variable read_done;
    bool reading = false;  // guarded by read_mutex
    std::thread reader;

  private:
    SendMessage send_;
    std::mutex out_;
    bool port_gone_ = false;  // guarded by out_
};

NativeHost::NativeHost(Policy policy, CardAccess& card, SendMessage send, LogSink log)
    : impl_(std::make_unique<Impl>(std::move(policy), card, std::move(send), std::move(log))) {}

// After a complete serve() both threads are already joined or detached. This covers an exit by
// exception, where destroying a joinable thread would terminate the process.
NativeHost::~NativeHost() {
    impl_->stopping = true;
    if (impl_->events.joinable()) {
        impl_->card.cancel();
        impl_->events.join();
    }
    if (impl_->reader.joinable()) {
        impl_->reader.join();
    }
}

HostEnd NativeHost::serve(const ReadBytes& read, std::chrono::milliseconds release) {
    Impl& impl = *impl_;
    impl.events = std::thread([&impl] { impl.watch_events(); });
    HostEnd end{0};
    for (bool serving = true; serving;) {
        Frame frame = read_frame(read);
        if (std::holds_alternative<EndOfInput>(frame)) {
            impl.log("the browser closed the port");
            break;
        }
        if (const auto* fault = std::get_if<FrameFault>(&frame)) {
            impl.log("ending on garbage input: " + fault->why);
            end.status = 1;
            break;
        }
        NativeRoute route = impl.router.route(std::get<std::string>(frame));
        std::visit(
            [&](auto&& decided) {
                using T = std::decay_t<decltype(decided)>;
                if constexpr (std::is_same_v<T, NativeReply>) {
                    impl.send(decided.json);
                } else if constexpr (std::is_same_v<T, NativeRead>) {
                    impl.start_read(std::move(decided));
                } else if constexpr (std::is_same_v<T, NativeWatch>) {
                    // Set before the answer goes out, so no event after the answer is missed; one
                    // may arrive just ahead of it.
                    impl.watching = true;
                    impl.send(native_answer(decided.id, ok_reply("{}")));
                } else {
                    impl.log("ending on garbage input: " + decided.why);
                    end.status = 1;
                    serving = false;
                }
            },
            std::move(route));
    }
    // Set before the cancel, so that the event thread finds it when its wait returns and leaves
    // its loop.
    impl.stopping = true;
    impl.card.cancel();
    impl.events.join();
    end.read = impl.release(release);
    return end;
}

}  // namespace bridge
