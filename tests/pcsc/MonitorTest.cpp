// The reader and card monitor, against a real pcscd with virtual readers and our virtual card.

#include "pcsc/Monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "sim/Profile.h"
#include "sim/TestStack.h"

namespace {

using pcsc::Monitor;
using pcsc::MonitorEvent;
using pcsc::ServiceState;
using Kind = pcsc::MonitorEvent::Kind;
using namespace std::chrono_literals;

// How long a test waits for events it expects; a failing monitor costs this much, no more.
constexpr auto EXPECT_WITHIN = 15s;

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::ReaderAdded:
            return "ReaderAdded";
        case Kind::ReaderRemoved:
            return "ReaderRemoved";
        case Kind::CardInserted:
            return "CardInserted";
        case Kind::CardRemoved:
            return "CardRemoved";
        case Kind::ServiceLost:
            return "ServiceLost";
        case Kind::ServiceRestored:
            return "ServiceRestored";
    }
    return "?";
}

}  // namespace

namespace pcsc {
void PrintTo(const MonitorEvent& event, std::ostream* out) {
    *out << kind_name(event.kind) << (event.reader.empty() ? "" : " " + event.reader);
}
}  // namespace pcsc

namespace {

class MonitorTest : public sim::StackTest {
  protected:
    /// Gathers events until `enough` says so of them (or the time is up); all of them.
    static std::vector<MonitorEvent> gather(
        Monitor& monitor, const std::function<bool(const std::vector<MonitorEvent>&)>& enough) {
        std::vector<MonitorEvent> events;
        const auto deadline = std::chrono::steady_clock::now() + EXPECT_WITHIN;
        while (std::chrono::steady_clock::now() < deadline && !enough(events)) {
            for (MonitorEvent& event : monitor.wait(200ms)) {
                events.push_back(std::move(event));
            }
        }
        return events;
    }

    /// The events up to one equal to `last`.
    static std::vector<MonitorEvent> events_until(Monitor& monitor, const MonitorEvent& last) {
        return gather(monitor,
                      [&](const auto& events) { return !events.empty() && events.back() == last; });
    }

    /// The first `count` events, or fewer when no more come.
    static std::vector<MonitorEvent> events_count(Monitor& monitor, std::size_t count) {
        return gather(monitor, [&](const auto& events) { return events.size() >= count; });
    }

    /// What the first wait reports with the default stack: both readers, the card in reader 0.
    static std::vector<MonitorEvent> default_start() {
        return {{Kind::ReaderAdded, sim::READER_0},
                {Kind::CardInserted, sim::READER_0},
                {Kind::ReaderAdded, sim::READER_1}};
    }

    /// The events of a service coming back with the default stack, after `before`. A freshly
    /// started pcscd lists its readers before the card in reader 0 has reached it, so the monitor
    /// may see the card arrive after both readers: either order is right.
    static void expect_default_return(const std::vector<MonitorEvent>& events,
                                      std::vector<MonitorEvent> before) {
        std::vector<MonitorEvent> card_with_reader = before;
        const std::vector<MonitorEvent> start = default_start();
        card_with_reader.insert(card_with_reader.end(), start.begin(), start.end());
        std::vector<MonitorEvent> card_later = before;
        card_later.insert(card_later.end(), {{Kind::ReaderAdded, sim::READER_0},
                                             {Kind::ReaderAdded, sim::READER_1},
                                             {Kind::CardInserted, sim::READER_0}});
        EXPECT_TRUE(events == card_with_reader || events == card_later)
            << testing::PrintToString(events);
    }
};

TEST_F(MonitorTest, FirstWaitReportsReadersAndCardsInListOrder) {
    Monitor monitor;
    EXPECT_EQ(monitor.service(), ServiceState::Unknown);
    EXPECT_TRUE(monitor.readers().empty()) << "the state is as of the last wait";
    EXPECT_EQ(events_until(monitor, default_start().back()), default_start());
    const std::vector<pcsc::ReaderStatus> readers = monitor.readers();
    ASSERT_EQ(readers.size(), 2u);
    EXPECT_EQ(readers[0].name, sim::READER_0);
    EXPECT_TRUE(readers[0].card_present);
    EXPECT_FALSE(readers[0].atr.empty());
    EXPECT_EQ(readers[1].name, sim::READER_1);
    EXPECT_FALSE(readers[1].card_present);
    EXPECT_TRUE(readers[1].atr.empty());
    EXPECT_EQ(monitor.service(), ServiceState::Running);
}

TEST_F(MonitorTest, InsertionsAndRemovalsInTwoReaders) {
    Monitor monitor;
    events_until(monitor, default_start().back());

    stack().card(1).insert(sim::demo_profile());
    EXPECT_EQ(events_until(monitor, {Kind::CardInserted, sim::READER_1}),
              (std::vector<MonitorEvent>{{Kind::CardInserted, sim::READER_1}}));
    stack().card(0).pull();
    EXPECT_EQ(events_until(monitor, {Kind::CardRemoved, sim::READER_0}),
              (std::vector<MonitorEvent>{{Kind::CardRemoved, sim::READER_0}}));
    stack().card(1).pull();
    EXPECT_EQ(events_until(monitor, {Kind::CardRemoved, sim::READER_1}),
              (std::vector<MonitorEvent>{{Kind::CardRemoved, sim::READER_1}}));
    stack().card(0).insert(sim::demo_profile());
    EXPECT_EQ(events_until(monitor, {Kind::CardInserted, sim::READER_0}),
              (std::vector<MonitorEvent>{{Kind::CardInserted, sim::READER_0}}));

    const std::vector<pcsc::ReaderStatus> readers = monitor.readers();
    ASSERT_EQ(readers.size(), 2u);
    EXPECT_TRUE(readers[0].card_present);
    EXPECT_FALSE(readers[1].card_present);
}

TEST_F(MonitorTest, CancelEndsAWaitAndTheMonitor) {
    Monitor monitor;
    events_until(monitor, default_start().back());
    // Nothing happens in the readers: only the cancel can end this wait before the test times out.
    auto waiting = std::async(std::launch::async, [&] { return monitor.wait(24h); });
    std::this_thread::sleep_for(100ms);
    monitor.cancel();
    EXPECT_TRUE(waiting.get().empty());
    // A card arriving after the cancel is no longer reported.
    stack().card(1).insert(sim::demo_profile());
    EXPECT_TRUE(monitor.wait(24h).empty());
}

TEST_F(MonitorTest, CancelBeforeTheFirstWait) {
    Monitor monitor;
    monitor.cancel();
    EXPECT_TRUE(monitor.wait(24h).empty());
    EXPECT_EQ(monitor.service(), ServiceState::Unknown);
}

TEST_F(MonitorTest, ServiceStoppedAndStartedAgain) {
    Monitor monitor;
    events_until(monitor, default_start().back());

    stack().stop_pcscd();
    EXPECT_EQ(events_until(monitor, {Kind::ReaderRemoved, sim::READER_1}),
              (std::vector<MonitorEvent>{{Kind::ServiceLost, ""},
                                         {Kind::CardRemoved, sim::READER_0},
                                         {Kind::ReaderRemoved, sim::READER_0},
                                         {Kind::ReaderRemoved, sim::READER_1}}));
    EXPECT_EQ(monitor.service(), ServiceState::Unavailable);
    EXPECT_TRUE(monitor.readers().empty());

    stack().start_pcscd();
    expect_default_return(events_count(monitor, 4), {{Kind::ServiceRestored, ""}});
    EXPECT_EQ(monitor.service(), ServiceState::Running);
    EXPECT_EQ(monitor.readers().size(), 2u);
}

TEST_F(MonitorTest, NoServiceAtTheStart) {
    stack().stop_pcscd();
    Monitor monitor;
    EXPECT_EQ(events_until(monitor, {Kind::ServiceLost, ""}),
              (std::vector<MonitorEvent>{{Kind::ServiceLost, ""}}));
    EXPECT_EQ(monitor.service(), ServiceState::Unavailable);
    // Reported once, however long the service stays away.
    EXPECT_TRUE(monitor.wait(500ms).empty());

    stack().start_pcscd();
    expect_default_return(events_count(monitor, 4), {{Kind::ServiceRestored, ""}});
}

TEST_F(MonitorTest, ReadersAddedAndRemovedWithTheServiceConfiguration) {
    // pcscd reads its reader configuration only at start: readers come and go with a restart.
    stack().start_pcscd(sim::Readers::None);
    Monitor monitor;
    EXPECT_TRUE(monitor.wait(300ms).empty());
    EXPECT_EQ(monitor.service(), ServiceState::Running);
    EXPECT_TRUE(monitor.readers().empty());

    stack().start_pcscd(sim::Readers::Two);
    expect_default_return(events_count(monitor, 5),
                          {{Kind::ServiceLost, ""}, {Kind::ServiceRestored, ""}});

    stack().start_pcscd(sim::Readers::None);
    EXPECT_EQ(events_until(monitor, {Kind::ServiceRestored, ""}),
              (std::vector<MonitorEvent>{{Kind::ServiceLost, ""},
                                         {Kind::CardRemoved, sim::READER_0},
                                         {Kind::ReaderRemoved, sim::READER_0},
                                         {Kind::ReaderRemoved, sim::READER_1},
                                         {Kind::ServiceRestored, ""}}));
    EXPECT_TRUE(monitor.readers().empty());
}

TEST_F(MonitorTest, FrozenServiceHoldsUpNeitherWaitNorCancel) {
    auto monitor = std::make_unique<Monitor>();
    events_until(*monitor, default_start().back());
    stack().freeze_pcscd();
    // Each of these would block for good if it waited on the frozen service.
    EXPECT_TRUE(monitor->wait(300ms).empty());
    monitor->cancel();
    EXPECT_TRUE(monitor->wait(24h).empty());
    monitor.reset();
    stack().thaw_pcscd();
}

}  // namespace
