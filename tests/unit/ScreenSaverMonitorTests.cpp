/*
 * Drives ScreenSaverMonitor with two simulated notification centres and a simulated main queue, so
 * each test decides when posted work runs. A notification goes in through Desk::post, the monitor
 * defers its handling to the queue, and the flags and onChange react once runPending is called.
 * The table of sequences checks the final flags and the number of reports, while the single tests
 * check timing, a repeated start, stop and destruction. Reading a flag straight after a post shows
 * the old state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "tests/support/CaseName.h"

#include "platform/NotificationCenter.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sim/SimNotificationCenter.h"
#include "services/ScreenSaverMonitor.h"

using halterby::ScreenSaverMonitor;
using halterby::SystemEvent;
using halterby::sim::SimMainQueue;
using halterby::sim::SimNotificationCenter;

namespace {

enum class Center { systemWide, workspace };

// A notification together with the centre it is posted on, because the same name on the other
// centre must have no effect.
struct Event {
    Center center;
    SystemEvent name;
};

constexpr Event kSaverStart{Center::systemWide, SystemEvent::screenSaverStarted};
constexpr Event kSaverStop{Center::systemWide, SystemEvent::screenSaverStopped};
constexpr Event kLocked{Center::systemWide, SystemEvent::screenLocked};
constexpr Event kUnlocked{Center::systemWide, SystemEvent::screenUnlocked};
constexpr Event kSleep{Center::workspace, SystemEvent::screensSlept};
constexpr Event kWake{Center::workspace, SystemEvent::screensWoke};

// Declared before the monitor in each test, so it is destroyed after it and the monitor never
// outlives the queue and centres it was given.
struct Desk {
    SimMainQueue queue;
    SimNotificationCenter systemWide;
    SimNotificationCenter workspace;

    // The conditional yields a reference to one of the two members, so the post reaches the centre
    // the monitor registered with and not a copy.
    void post(const Event& e) { (e.center == Center::systemWide ? systemWide : workspace).post(e.name); }
};

struct SequenceCase {
    const char* name;
    std::vector<Event> events;
    bool saverActive;
    bool locked;
    // Counts calls of onChange, not flips of a flag: two saver starts in a row give 2 although the
    // second alters nothing.
    int changes;
};

class ScreenSaverSequenceTest : public testing::TestWithParam<SequenceCase> {};

TEST_P(ScreenSaverSequenceTest, SetsTheFlagsAndReportsEveryNotification) {
    const auto& c = GetParam();
    Desk desk;
    ScreenSaverMonitor monitor(desk.systemWide, desk.workspace, desk.queue);
    int changes = 0;
    monitor.onChange = [&] { ++changes; };
    monitor.start();
    for (const Event& e : c.events) {
        desk.post(e);
        // Running the queue after each post makes every event take effect before the next one
        // arrives.
        desk.queue.runPending();
    }
    EXPECT_EQ(monitor.isScreenSaverActive(), c.saverActive);
    EXPECT_EQ(monitor.isScreenLocked(), c.locked);
    EXPECT_EQ(changes, c.changes);
}

// Locked and slept both set the lock flag; unlocked and woke both clear it. In {kLocked, kWake}
// the wake alone ends the lock, and in {kSleep, kWake, kUnlocked} the unlock finds the flag
// already false but is still the third report. The wrong-centre cases expect 0 because the name is
// not observed there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenSaverSequenceTest,
    testing::Values(
        SequenceCase{"saverStarts", {kSaverStart}, true, false, 1},
        SequenceCase{"saverStartsTwice", {kSaverStart, kSaverStart}, true, false, 2},
        SequenceCase{"saverThenLock", {kSaverStart, kLocked}, true, true, 2},
        SequenceCase{"saverStopsWhileLocked", {kSaverStart, kLocked, kSaverStop}, false, true, 3},
        SequenceCase{"unlocked", {kLocked, kUnlocked}, false, false, 2},
        SequenceCase{"displaysSleep", {kSleep}, false, true, 1},
        SequenceCase{"wakeClearsTheLockBeforeUnlock", {kLocked, kWake}, false, false, 2},
        SequenceCase{"unlockAfterWakeStillReports", {kSleep, kWake, kUnlocked}, false, false, 3},
        SequenceCase{"saverStopsWithoutStarting", {kSaverStop}, false, false, 1},
        SequenceCase{
            "sleepNameOnTheWrongCenter", {{Center::systemWide, SystemEvent::screensSlept}}, false, false, 0},
        SequenceCase{
            "lockNameOnTheWrongCenter", {{Center::workspace, SystemEvent::screenLocked}}, false, false, 0}),
    CaseName{});

TEST(ScreenSaverMonitor, HandlesEachNotificationOnALaterTurn) {
    Desk desk;
    ScreenSaverMonitor monitor(desk.systemWide, desk.workspace, desk.queue);
    int changes = 0;
    monitor.onChange = [&] { ++changes; };
    monitor.start();
    desk.post(kSaverStart);
    EXPECT_FALSE(monitor.isScreenSaverActive());
    EXPECT_EQ(changes, 0);
    desk.queue.runPending();
    EXPECT_TRUE(monitor.isScreenSaverActive());
    EXPECT_EQ(changes, 1);
}

TEST(ScreenSaverMonitor, StartingTwiceLeavesSixRegistrations) {
    Desk desk;
    ScreenSaverMonitor monitor(desk.systemWide, desk.workspace, desk.queue);
    monitor.start();
    monitor.start();
    // Four names are observed system-wide and two on the workspace; a second start that registered
    // again would give 8 and 4, and double every report.
    EXPECT_EQ(desk.systemWide.observerCount(), 4U);
    EXPECT_EQ(desk.workspace.observerCount(), 2U);
}

TEST(ScreenSaverMonitor, AfterStopNotificationsChangeNothing) {
    Desk desk;
    ScreenSaverMonitor monitor(desk.systemWide, desk.workspace, desk.queue);
    int changes = 0;
    monitor.onChange = [&] { ++changes; };
    monitor.start();
    desk.post(kLocked);
    desk.queue.runPending();
    monitor.stop();
    EXPECT_EQ(desk.systemWide.observerCount() + desk.workspace.observerCount(), 0U);
    for (const Event& e : {kSaverStart, kUnlocked, kWake}) desk.post(e);
    desk.queue.runPending();
    // The lock handled before stop is still set: stop removes the observers but leaves the flags
    // as they were, so the later unlock and wake cannot clear it.
    EXPECT_TRUE(monitor.isScreenLocked());
    EXPECT_FALSE(monitor.isScreenSaverActive());
    EXPECT_EQ(changes, 1);
}

TEST(ScreenSaverMonitor, WorkWaitingWhenTheMonitorGoesDoesNothing) {
    Desk desk;
    auto monitor = std::make_unique<ScreenSaverMonitor>(desk.systemWide, desk.workspace, desk.queue);
    int changes = 0;
    monitor->onChange = [&] { ++changes; };
    monitor->start();
    desk.post(kSaverStart);
    // The saver start is already queued here. Destroying the monitor must disarm that work as well
    // as remove the observers, or runPending would call into a dead object.
    monitor.reset();
    desk.queue.runPending();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(desk.systemWide.observerCount(), 0U);
}

}  // namespace
