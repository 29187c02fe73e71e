/*
 * Drives the icon follower against simulated desktop parts and checks which images it sets, what
 * it logs and which appearance it remembers as last applied. A small bundle of simulated parts is
 * built for each test, and the follower is constructed on top of it. The table cases feed in a
 * sequence of appearances, running the queue after each change, and compare the whole history of
 * icon sets rather than just the last one. Separate tests cover log levels and lifetime: a change
 * takes effect only when the queue runs, and one still waiting when the follower is destroyed has
 * no effect.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"

#include "platform/common/Log.h"
#include "platform/sim/SimAppearance.h"
#include "platform/sim/SimApplicationIcon.h"
#include "platform/sim/SimLogSink.h"
#include "platform/sim/SimMainQueue.h"
#include "platform/sim/SimResourceImages.h"
#include "services/AppIconAppearance.h"

using halterby::Appearance;
using halterby::AppIconAppearance;
using halterby::Image;
using halterby::Log;
using halterby::LogLevel;
using halterby::sim::SimAppearance;
using halterby::sim::SimApplicationIcon;
using halterby::sim::SimLogSink;
using halterby::sim::SimMainQueue;
using halterby::sim::SimResourceImages;

namespace {

const Image kLight = Image::filled(2, 2, 0xFFFFFFFF);
const Image kDark = Image::filled(2, 2, 0xFF000000);

struct Desk {
    explicit Desk(bool hasLight = true, bool hasDark = true) {
        // Leaving a key out of the map is how a case stands for an image that is not bundled.
        if (hasLight) resources.images["icon-light"] = kLight;
        if (hasDark) resources.images["icon-dark"] = kDark;
    }
    SimMainQueue queue;
    SimResourceImages resources;
    SimAppearance appearance;
    SimApplicationIcon icon;
    SimLogSink sink;
    // Must stay below sink: members are initialised in declaration order, and the log is built
    // from the sink.
    Log log{sink};
};

enum class Shown { light, dark };

struct IconCase {
    const char* name;
    bool hasLight;
    bool hasDark;
    // Needs at least one entry, since the test calls front() on it; nullopt stands for a desktop
    // that states no appearance.
    std::vector<std::optional<Appearance>> appearances;  // the first at start, then each change
    std::vector<Shown> expectedIcons;
    std::vector<std::string> expectedLog;
    // Follows the appearance asked for, not the image shown: with only a light image and a dark
    // desktop it is true. It is nullopt when nothing could be applied.
    std::optional<bool> expectedLastDark;
};

class AppIconTest : public testing::TestWithParam<IconCase> {};

TEST_P(AppIconTest, SetsTheMatchingVariantOncePerChange) {
    const auto& c = GetParam();
    Desk desk(c.hasLight, c.hasDark);
    // Assigned directly, before the follower exists, so that start() finds it as the initial state
    // and not as a change.
    desk.appearance.current = c.appearances.front();
    AppIconAppearance follower(desk.resources, desk.appearance, desk.icon, desk.queue, desk.log);
    follower.start();
    for (std::size_t i = 1; i < c.appearances.size(); ++i) {
        desk.appearance.set(c.appearances[i]);
        desk.queue.runPending();
    }
    std::vector<Image> expectedImages;
    for (const Shown s : c.expectedIcons) expectedImages.push_back(s == Shown::light ? kLight : kDark);
    // Comparing the full history catches a needless repeat: {kD, kD, kD} must leave one dark
    // entry, not three.
    EXPECT_EQ(desk.icon.sets, expectedImages);
    EXPECT_EQ(desk.sink.messages("main"), c.expectedLog);
    EXPECT_EQ(follower.lastAppliedIsDark(), c.expectedLastDark);
}

constexpr auto kL = Appearance::light;
constexpr auto kD = Appearance::dark;
const std::string kSetLight = "App icon set to light variant";
const std::string kSetDark = "App icon set to dark variant";
const std::string kMissing = "AppIconAppearance: no icon images bundled";

// With one image bundled, it serves both appearances, while the log line still names the
// appearance. With none, nothing is recorded as applied, so even the repeated light in {kL, kL,
// kD} is tried again and the error is logged three times.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppIconTest,
    testing::Values(
        IconCase{"light", true, true, {kL}, {Shown::light}, {kSetLight}, false},
        IconCase{"noStatedAppearanceIsLight", true, true, {std::nullopt}, {Shown::light}, {kSetLight}, false},
        IconCase{"darkAndBack",
                 true,
                 true,
                 {kL, kD, kL},
                 {Shown::light, Shown::dark, Shown::light},
                 {kSetLight, kSetDark, kSetLight},
                 false},
        IconCase{"repeatedWithoutChange", true, true, {kD, kD, kD}, {Shown::dark}, {kSetDark}, true},
        IconCase{"onlyLightInDark", true, false, {kD}, {Shown::light}, {kSetDark}, true},
        IconCase{"onlyDarkInLight", false, true, {kL}, {Shown::dark}, {kSetLight}, false},
        IconCase{"onlyLightSwitching",
                 true,
                 false,
                 {kL, kD},
                 {Shown::light, Shown::light},
                 {kSetLight, kSetDark},
                 true},
        IconCase{"neither", false, false, {kL, kL, kD}, {}, {kMissing, kMissing, kMissing}, std::nullopt}),
    CaseName{});

TEST(AppIconAppearance, LogLinesCarryTheirLevels) {
    Desk none(false, false);
    AppIconAppearance missing(none.resources, none.appearance, none.icon, none.queue, none.log);
    missing.apply();
    Desk both;
    AppIconAppearance present(both.resources, both.appearance, both.icon, both.queue, both.log);
    present.apply();
    // Asserted before indexing, because reading entries[0] of an empty list would be undefined.
    ASSERT_EQ(none.sink.entries.size(), 1U);
    EXPECT_EQ(none.sink.entries[0].level, LogLevel::error);
    ASSERT_EQ(both.sink.entries.size(), 1U);
    EXPECT_EQ(both.sink.entries[0].level, LogLevel::info);
}

TEST(AppIconAppearance, FollowsChangesOnALaterTurnAndStopsWhenGone) {
    Desk desk;
    auto follower =
        std::make_unique<AppIconAppearance>(desk.resources, desk.appearance, desk.icon, desk.queue, desk.log);
    follower->start();
    EXPECT_EQ(desk.appearance.observerCount(), 1U);
    desk.appearance.set(kD);
    EXPECT_EQ(desk.icon.sets.size(), 1U) << "applied on a later turn";
    desk.queue.runPending();
    EXPECT_EQ(desk.icon.sets.size(), 2U);

    // Leaves work on the queue that outlives the follower. Running it afterwards must neither set
    // the icon, so the count stays at 2, nor touch the destroyed object.
    desk.appearance.set(kL);  // an apply is now waiting
    follower.reset();
    EXPECT_EQ(desk.appearance.observerCount(), 0U);
    desk.queue.runPending();
    EXPECT_EQ(desk.icon.sets.size(), 2U);
}

}  // namespace
