/*
 * Drives FocusMonitor with a simulated window list, frontmost application, notification center and
 * main queue, so time moves only when a test advances it. The monitor learns of a change in two
 * ways: a workspace notification puts a refresh on the queue, and a repeating timer polls for what
 * was not announced. A refresh reads the facts again and calls onChange once if at least one of
 * them differs. Tests set the simulated facts first, then post or advance, and compare the change
 * count with the published values.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/NotificationCenter.h"
#include "platform/sim/SimFrontmostApplication.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sim/SimNotificationCenter.h"
#include "platform/sim/SimWindowList.h"
#include "services/FocusMonitor.h"
#include "services/WindowService.h"
#include "tests/support/CaseName.h"

using halterby::FocusMonitor;
using halterby::RunningApplication;
using halterby::Seconds;
using halterby::Subscription;
using halterby::SystemEvent;
using halterby::WindowService;
using halterby::sim::SimFrontmostApplication;
using halterby::sim::SimMainQueue;
using halterby::sim::SimNotificationCenter;
using halterby::sim::SimWindowList;

namespace {

// A desktop with an editor (two windows) and a terminal, the editor in front.
class FocusMonitorTest : public testing::Test {
protected:
    // The monitor already exists when this body runs, but it reads nothing until start(), so
    // setting the facts here is early enough.
    FocusMonitorTest() {
        front.current = RunningApplication{10, "org.example.Editor"};
        showInFront(1);
        monitor->onChange = [this] { ++changes; };
    }

    // Puts one of the windows in front: 1 and 2 belong to the editor, 3 to the terminal.
    void showInFront(std::uint32_t id) {
        // Window ids start at 1 and match the array position plus one, so id must be 1, 2 or 3.
        const SimWindowList::Window all[] = {{1, "Editor", "a.txt", {0, 0, 800, 600}, 10},
                                             {2, "Editor", "b.txt", {0, 0, 800, 600}, 10},
                                             {3, "Terminal", "sh", {0, 0, 800, 600}, 20}};
        windows.windows.clear();
        // The list runs from front to back: the chosen window goes first and the others keep their
        // order, so showInFront(2) gives 2, 1, 3. No notification is posted, which leaves the
        // change for the poll to find.
        windows.windows.push_back(SimWindowList::record(all[id - 1]));
        for (const auto& w : all) {
            if (w.number != id) windows.windows.push_back(SimWindowList::record(w));
        }
    }

    // The facts change before the events are posted, so the refreshes these cause read the
    // terminal. Two events mean two refreshes.
    void switchToTerminal() {
        front.current = RunningApplication{20, "org.example.Terminal"};
        showInFront(3);
        workspace.post(SystemEvent::applicationDeactivated);
        workspace.post(SystemEvent::applicationActivated);
    }

    SimMainQueue queue;
    SimWindowList windows;
    SimFrontmostApplication front;
    SimNotificationCenter workspace;
    WindowService windowService{windows};
    // Declared after the four simulations and the window service it uses, so it is destroyed
    // before them. Held by pointer so that a test can end its life early.
    std::unique_ptr<FocusMonitor> monitor =
        std::make_unique<FocusMonitor>(windowService, front, workspace, queue);
    int changes = 0;
};

TEST_F(FocusMonitorTest, StartReadsTheFactsAtOnceAndReportsThem) {
    EXPECT_FALSE(monitor->frontmostPID.get().has_value());
    monitor->start();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(monitor->frontmostPID.get(), 10);
    EXPECT_EQ(monitor->frontmostBundleID.get(), "org.example.Editor");
    EXPECT_EQ(monitor->frontmostWindowID.get(), 1U);
}

// A second start() must add no observer or timer and must not report the same facts again.
TEST_F(FocusMonitorTest, StartingTwiceLeavesTwoObserversAndOneTimer) {
    monitor->start();
    monitor->start();
    EXPECT_EQ(workspace.observerCount(), 2U);
    EXPECT_EQ(workspace.observerCount(SystemEvent::applicationActivated), 1U);
    EXPECT_EQ(workspace.observerCount(SystemEvent::applicationDeactivated), 1U);
    EXPECT_EQ(queue.timerCount(), 1U);
    EXPECT_EQ(changes, 1);
}

// Several polls run in five seconds, but equal facts are not reported, so the count stays at the
// one from start().
TEST_F(FocusMonitorTest, AnIdleTickReportsNothing) {
    monitor->start();
    queue.advance(Seconds{5});
    EXPECT_EQ(changes, 1);
}

TEST_F(FocusMonitorTest, AnotherWindowOfTheSameApplicationIsNoticedByTheNextTick) {
    monitor->start();
    int pidAnnouncements = 0;
    // Counts announcements of this one fact. Both windows belong to process 10, so the window id
    // is announced and the process id is not.
    Subscription watch = monitor->frontmostPID.subscribe([&](const auto&) { ++pidAnnouncements; });
    showInFront(2);
    // Stops just short of the 0.5 second poll; the next 0.01 reaches it.
    queue.advance(Seconds{0.49});
    EXPECT_EQ(changes, 1);
    queue.advance(Seconds{0.01});
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(monitor->frontmostWindowID.get(), 2U);
    EXPECT_EQ(pidAnnouncements, 0);
}

// Where the window manager announces every activation, the poll only catches what it does not
// tell, such as a window raised without being activated: once a second instead of twice.
struct PollCase {
    std::string name;
    bool announces;
    // The poll interval expected for this source; the test checks 0.01 before it and then exactly
    // at it.
    double noticedAfter;  // seconds
};

class FocusMonitorPollTest : public FocusMonitorTest, public testing::WithParamInterface<PollCase> {};

TEST_P(FocusMonitorPollTest, AnUnannouncedChangeIsNoticedByThePoll) {
    const PollCase& c = GetParam();
    // Set before start(), where the timer is created.
    front.announces = c.announces;
    monitor->start();
    showInFront(2);
    queue.advance(Seconds{c.noticedAfter - 0.01});
    EXPECT_EQ(changes, 1);
    queue.advance(Seconds{0.01});
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(monitor->frontmostWindowID.get(), 2U);
}

INSTANTIATE_TEST_SUITE_P(Sources, FocusMonitorPollTest,
                         testing::Values(PollCase{"Silent", false, 0.5}, PollCase{"Announcing", true, 1.0}),
                         CaseName());

TEST_F(FocusMonitorTest, AnApplicationSwitchReportsOnceThoughSeveralRefreshesRun) {
    monitor->start();
    switchToTerminal();
    EXPECT_EQ(changes, 1) << "the notification only schedules a refresh";
    // Counted after the switch, so the difference covers the queued refreshes alone. The first of
    // them reports the change and the second finds nothing new.
    const int readsBefore = front.reads;
    queue.runPending();
    EXPECT_EQ(front.reads - readsBefore, 2) << "one refresh per notification";
    EXPECT_EQ(changes, 2);
    queue.advance(Seconds{1});
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(monitor->frontmostPID.get(), 20);
    EXPECT_EQ(monitor->frontmostWindowID.get(), 3U);
}

TEST_F(FocusMonitorTest, AbsentFactsCountAsChanges) {
    monitor->start();
    // Process id and bundle id both change here, yet one refresh makes one report, so the count
    // goes from 1 to 2.
    front.current = RunningApplication{30, std::nullopt};
    queue.advance(Seconds{0.5});
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(monitor->frontmostPID.get(), 30);
    EXPECT_FALSE(monitor->frontmostBundleID.get().has_value());

    windows.windows.clear();
    queue.advance(Seconds{0.5});
    EXPECT_EQ(changes, 3);
    EXPECT_FALSE(monitor->frontmostWindowID.get().has_value());

    // No frontmost application at all is a valid state: the process id becomes empty and this
    // counts as a change too.
    front.current.reset();
    queue.advance(Seconds{0.5});
    EXPECT_EQ(changes, 4);
    EXPECT_FALSE(monitor->frontmostPID.get().has_value());
}

// Stopping removes both observers and the timer but keeps the last values, so the process id is
// still 10 after the switch to 20.
TEST_F(FocusMonitorTest, AfterStopNothingRefreshesAndTheFactsStay) {
    monitor->start();
    monitor->stop();
    EXPECT_EQ(workspace.observerCount(), 0U);
    EXPECT_EQ(queue.timerCount(), 0U);
    EXPECT_FALSE(monitor->isRunning());
    switchToTerminal();
    queue.advance(Seconds{2});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(monitor->frontmostPID.get(), 10);
}

TEST_F(FocusMonitorTest, TriggersArrivingAfterTheMonitorIsGoneDoNothing) {
    monitor->start();
    switchToTerminal();  // refreshes are now waiting on the queue
    monitor.reset();
    EXPECT_EQ(workspace.observerCount(), 0U);
    EXPECT_EQ(queue.timerCount(), 0U);
    // Taken after the monitor is gone, so a queued refresh that still ran would raise the number.
    const int reads = front.reads;
    queue.advance(Seconds{2});
    EXPECT_EQ(front.reads, reads);
    EXPECT_EQ(changes, 1);
}

}  // namespace
