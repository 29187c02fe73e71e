/*
 * Checks the virtual-time main queue and the observable value. Delayed work is tied to a handle
 * and an observer to a subscription: dropping either ends it, so the tests keep them in variables
 * for as long as the callback should live. Time is moved by advance, so no test waits in real
 * time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/Observable.h"
#include "platform/sim/SimMainQueue.h"

using halterby::Observable;
using halterby::Seconds;
using halterby::Subscription;
using halterby::WorkHandle;
using halterby::sim::SimMainQueue;

namespace {

TEST(SimMainQueue, RunsWorkAtItsVirtualTimeInOrder) {
    SimMainQueue queue;
    std::vector<std::string> ran;
    queue.post([&] { ran.push_back("now"); });
    // Queued before the shorter delay below, so the order of ran shows that due time decides, not
    // posting order.
    auto late =
        queue.postAfter(Seconds{0.4}, [&] { ran.push_back("0.4@" + std::to_string(queue.now().count())); });
    auto early = queue.postAfter(Seconds{0.1}, [&] { ran.push_back("0.1"); });
    EXPECT_TRUE(ran.empty());
    queue.runPending();
    EXPECT_EQ(ran, std::vector<std::string>{"now"});
    queue.advance(Seconds{0.39});
    EXPECT_EQ(ran.size(), 2U);
    queue.advance(Seconds{0.01});
    ASSERT_EQ(ran.size(), 3U);
    EXPECT_EQ(ran[2].substr(0, 6), "0.4@0.");
}

TEST(SimMainQueue, DroppingAHandleCancels) {
    SimMainQueue queue;
    int fired = 0;
    {
        auto handle = queue.postAfter(Seconds{1}, [&] { ++fired; });
    }
    auto replaced = queue.postAfter(Seconds{1}, [&] { ++fired; });
    // Assigning over a live handle drops the old one, so its work never adds 1 and the total is
    // 10, not 11.
    replaced = queue.postAfter(Seconds{2}, [&] { fired += 10; });
    queue.advance(Seconds{5});
    EXPECT_EQ(fired, 10);
    EXPECT_EQ(queue.pendingCount(), 0U);
}

TEST(SimMainQueue, RepeatingTimerTicksUntilDroppedEvenFromItsOwnTick) {
    SimMainQueue queue;
    int ticks = 0;
    // Declared before the callback that captures it by reference, so that the third tick, at 1.5
    // s, can cancel its own timer; 10 s would otherwise give 20 ticks.
    WorkHandle timer;
    timer = queue.repeatEvery(Seconds{0.5}, [&] {
        if (++ticks == 3) timer.cancel();
    });
    EXPECT_EQ(queue.timerCount(), 1U);
    queue.advance(Seconds{10});
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(queue.timerCount(), 0U);
}

TEST(Observable, EqualAssignmentIsSilentInPlaceChangeAlwaysAnnounces) {
    Observable<std::vector<int>> value;
    int announcements = 0;
    auto subscription = value.subscribe([&](const auto&) { ++announcements; });
    value = std::vector<int>{};
    EXPECT_EQ(announcements, 0);
    value = std::vector<int>{1};
    EXPECT_EQ(announcements, 1);
    // modify does not compare before and after, so even an empty change is announced.
    value.modify([](auto&) {});
    EXPECT_EQ(announcements, 2);
    subscription.reset();
    value = std::vector<int>{2};
    EXPECT_EQ(announcements, 2);
}

TEST(Observable, ObserverMayUnsubscribeAnotherDuringAnnouncement) {
    Observable<int> value;
    std::vector<std::string> calls;
    Subscription second;
    auto first = value.subscribe([&](int) {
        calls.emplace_back("first");
        second.reset();
    });
    second = value.subscribe([&](int) { calls.emplace_back("second"); });
    value = 1;
    // second was still subscribed when the assignment began, so each observer must be checked
    // again just before its call.
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
}

TEST(Observable, SubscriptionMayOutliveTheValue) {
    Subscription subscription;
    {
        Observable<int> value;
        subscription = value.subscribe([](int) {});
    }
    subscription.reset();  // must not touch the destroyed value
    SUCCEED();
}

}  // namespace
