#pragma once
// The card side of the bridge on the card module and the PC/SC layer: the one place that knows
// how readers are listed and watched and how a card is read.

#include <condition_variable>
#include <mutex>
#include <optional>

#include "bridge/CardAccess.h"

namespace bridge {

class PcscCardAccess : public CardAccess {
  public:
    ServiceState service() override;
    ReadersResult readers() override;
    ReadResult read(const CardQuery& query) override;
    std::vector<CardEvent> wait_events(std::chrono::milliseconds timeout) override;
    void cancel() override;

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::optional<std::vector<ReaderInfo>> last_seen_;  // the event thread's alone
};

}  // namespace bridge
