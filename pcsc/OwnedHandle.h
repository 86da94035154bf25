#pragma once
// A handle of the platform's PC/SC library with one owner: the context, the card handle and the
// transaction owners are each this with the call that lets their handle go.
//
//   OwnedHandle<release_context> context_{handle};   released when dropped or replaced
//   context_.reset()                                  released now; the library's refusal, if any
//
// Moving leaves 0 behind, which owns nothing.

#include <cstdint>
#include <utility>

#include "pcsc/Result.h"

namespace pcsc {

/// A PC/SC context or card handle as the platform's library gave it, held as a plain integer.
using Handle = std::uintptr_t;

template <Result<void> (*Release)(Handle)>
class OwnedHandle {
  public:
    OwnedHandle() = default;
    explicit OwnedHandle(Handle handle) : handle_(handle) {}
    ~OwnedHandle() { static_cast<void>(reset()); }
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            static_cast<void>(reset());
            handle_ = std::exchange(other.handle_, 0);
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    Handle get() const { return handle_; }
    /// Lets the handle go now; nothing when none is held.
    Result<void> reset() {
        return handle_ == 0 ? Result<void>{} : Release(std::exchange(handle_, 0));
    }

  private:
    Handle handle_ = 0;
};

}  // namespace pcsc
