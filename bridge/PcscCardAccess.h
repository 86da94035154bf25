#pragma once
// The card side of the bridge on the card module and the PC/SC layer: the one place that knows
// how readers are watched and how a card is read.

#include "bridge/CardAccess.h"
#include "pcsc/Monitor.h"

namespace bridge {

class PcscCardAccess : public CardAccess {
  public:
    /// Takes the monitor's first look at the readers (for at most a couple of seconds, when the
    /// service hangs), so that readers() is right from the first request on.
    PcscCardAccess();
    ServiceState service() override;
    ReadersResult readers() override;
    ReadResult read(const CardQuery& query) override;
    /// Called from the server's event thread only; the readers and the service state follow it.
    std::vector<CardEvent> wait_events(std::chrono::milliseconds timeout) override;
    void cancel() override;

  private:
    pcsc::Monitor monitor_;
};

}  // namespace bridge
