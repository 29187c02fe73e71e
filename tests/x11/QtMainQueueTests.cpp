/*
 * Exercises the queue against a running event loop: plain posts, one-shot delays, repeating work
 * and teardown. Each test queues callbacks that record into captured locals, turns the loop with
 * pumpUntil until those locals meet a condition, then compares the record. Delayed and repeating
 * work lives only as long as its WorkHandle, so the tests keep handles in locals and assign an
 * empty one to cancel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/QtMainQueue.h"
#include "tests/x11/support/XSession.h"

namespace {

using halterby::Seconds;
using halterby::WorkHandle;
using halterby::qt::QtMainQueue;
using halterby::xtest::pumpUntil;

TEST(QtMainQueue, PostedWorkRunsLaterInOrder) {
    QtMainQueue queue;
    std::vector<int> ran;
    queue.post([&] { ran.push_back(1); });
    queue.post([&] {
        ran.push_back(2);
        // Posted while 2 is running, when 3 is already waiting, so it joins the end and 4 comes
        // last.
        queue.post([&] { ran.push_back(4); });
    });
    queue.post([&] { ran.push_back(3); });
    EXPECT_TRUE(ran.empty()) << "posting must not run the work at once";
    EXPECT_TRUE(pumpUntil([&] { return ran.size() == 4; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST(QtMainQueue, DelayedWorkRunsInDueOrderAndDroppedWorkNever) {
    QtMainQueue queue;
    std::vector<std::string> ran;
    const Seconds start = queue.now();
    WorkHandle late = queue.postAfter(Seconds(0.06), [&] { ran.emplace_back("late"); });
    WorkHandle early = queue.postAfter(Seconds(0.01), [&] { ran.emplace_back("early"); });
    WorkHandle dropped = queue.postAfter(Seconds(0.02), [&] { ran.emplace_back("dropped"); });
    // Cancels before the loop has turned. Had it still run at 20 ms, the record would read early,
    // dropped.
    dropped = WorkHandle();
    EXPECT_TRUE(pumpUntil([&] { return ran.size() == 2; }));
    EXPECT_GE((queue.now() - start).count(), 0.06);
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "late"}));
    EXPECT_EQ(queue.timerCount(), 0U);
    // Cancelling work that already ran is harmless.
    early.cancel();
    late = WorkHandle();
}

TEST(QtMainQueue, RepeatingWorkRunsUntilItsHandleIsDropped) {
    QtMainQueue queue;
    int ticks = 0;
    WorkHandle timer;
    timer = queue.repeatEvery(Seconds(0.005), [&] {
        // Dropping its own handle from inside the tick stops it.
        if (++ticks == 3) timer = WorkHandle();
    });
    int marker = 0;
    // 80 ms spans sixteen periods of 5 ms, so a timer that outlived its third tick would push the
    // count well past 3.
    WorkHandle after = queue.postAfter(Seconds(0.08), [&] { ++marker; });
    EXPECT_TRUE(pumpUntil([&] { return marker == 1; }));
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(queue.timerCount(), 0U);
}

// Repeating work started at different moments still runs in one wake-up where its grids meet,
// so a program that sits locked wakes once for all its polls together.
TEST(QtMainQueue, RepeatingWorkDueTogetherRunsInOneWakeUp) {
    QtMainQueue queue;
    // Each wake-up of the loop is told apart by posted work, which runs only after it.
    int wakeUp = 0;
    // The first callback in a wake-up sets this and posts the increment; a second one finds it
    // set, so both record the same number.
    bool isCounted = false;
    const auto count = [&] {
        if (isCounted) return;
        isCounted = true;
        queue.post([&] {
            isCounted = false;
            ++wakeUp;
        });
    };
    std::vector<int> fastRuns;
    std::vector<int> slowRuns;
    WorkHandle fast = queue.repeatEvery(Seconds(0.02), [&] {
        count();
        fastRuns.push_back(wakeUp);
    });
    WorkHandle slow;
    // Starts the slow work off the fast grid. Counted from its own start it would fall due near 47
    // and 87 ms, missing the fast runs at 40, 60 and 80.
    WorkHandle later = queue.postAfter(Seconds(0.007), [&] {
        slow = queue.repeatEvery(Seconds(0.04), [&] {
            count();
            slowRuns.push_back(wakeUp);
        });
    });
    EXPECT_TRUE(pumpUntil([&] { return slowRuns.size() >= 3; }));
    for (const int run : slowRuns) {
        EXPECT_NE(std::find(fastRuns.begin(), fastRuns.end(), run), fastRuns.end())
            << "the slow work ran in a wake-up of its own";
    }
}

TEST(QtMainQueue, DestroyedQueueDropsPostedWork) {
    int ran = 0;
    {
        QtMainQueue queue;
        queue.post([&] { ++ran; });
    }
    // Its work running proves the loop turned after the first queue died, so a zero count means
    // dropped, not merely pending.
    QtMainQueue other;
    bool otherRan = false;
    other.post([&] { otherRan = true; });
    EXPECT_TRUE(pumpUntil([&] { return otherRan; }));
    EXPECT_EQ(ran, 0);
}

}  // namespace
