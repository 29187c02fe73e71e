/*
 * Checks that posting a name calls its current observers in the order they subscribed, and that an
 * observer lives as long as its Subscription. A subscription may be dropped between posts, in the
 * middle of one, or after the center itself is gone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/NotificationCenter.h"

using halterby::NotificationCenter;
using halterby::Subscription;
namespace names = halterby::notification;

namespace {

TEST(NotificationCenter, DeliversByNameInOrderUntilTheObserverLeaves) {
    NotificationCenter center;
    std::vector<std::string> heard;
    auto a = center.observe(names::openMain, [&] { heard.emplace_back("a"); });
    auto b = center.observe(names::openMain, [&] { heard.emplace_back("b"); });
    auto other = center.observe(names::startRegionPicker, [&] { heard.emplace_back("region"); });
    center.post(names::openMain);
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "b"}));
    a.reset();
    center.post(names::openMain);
    // A name nobody observes is ignored, not an error.
    center.post("unknown");
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "b", "b"}));
}

TEST(NotificationCenter, ObserverGoneMidPostIsNotCalled) {
    NotificationCenter center;
    int secondCalls = 0;
    // Declared ahead of first, whose callback captures it by reference and drops it during the
    // post.
    Subscription second;
    auto first = center.observe(names::openWindowPicker, [&] { second.reset(); });
    second = center.observe(names::openWindowPicker, [&] { ++secondCalls; });
    center.post(names::openWindowPicker);
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, SubscriptionMayOutliveTheCenter) {
    Subscription kept;
    {
        NotificationCenter center;
        kept = center.observe(names::openMain, [] {});
    }
    kept.reset();
    SUCCEED();
}

}  // namespace
