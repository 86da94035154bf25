#pragma once
// The native messaging host at run time: reads the browser's messages one after another, answers
// through the NativeRouter, runs the one read at a time on a thread of its own and, once a page
// has asked to "watch", pushes the card side's events. Every message out goes through one lock,
// whole, so a reply and an event never interleave.
//
//   NativeHost(policy, card, send, log)   send writes one message; false once the port is gone
//   serve(read, release)                  until the input ends; then waits at most `release` for
//                                         a read in progress

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "bridge/CardAccess.h"
#include "bridge/LogSink.h"
#include "bridge/native/NativeFraming.h"
#include "bridge/policy/Policy.h"

namespace bridge {

/// Writes one message (framed by the caller's transport); false when it could not.
using SendMessage = std::function<bool(std::string_view json)>;

enum class ReadLeft { None, Running };

struct HostEnd {
    int status;  // 0: the browser closed the port; 1: the input was garbage
    /// A read still on the card after the bound: its thread still uses the card side, so the
    /// caller ends the process without tearing that down (the system then frees the card).
    ReadLeft read = ReadLeft::None;
};

class NativeHost {
  public:
    NativeHost(Policy policy, CardAccess& card, SendMessage send, LogSink log);
    ~NativeHost();
    NativeHost(const NativeHost&) = delete;
    NativeHost& operator=(const NativeHost&) = delete;

    HostEnd serve(const ReadBytes& read, std::chrono::milliseconds release);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bridge
