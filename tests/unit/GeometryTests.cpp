/*
 * Checks how a point is confined to a rectangle and which screen is picked for a window's
 * rectangle. The first table goes through the static Geometry::clamp. The screen tests build a
 * SimScreens from a layout string, hand it to a Geometry and compare the id of the screen it
 * returns. Screens in a layout string are numbered from 1 in the order written, and the expected
 * ids rely on that.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include "core/Geometry.h"
#include "platform/sim/SimScreens.h"

using halterby::Geometry;
using halterby::Point;
using halterby::Rect;
using halterby::sim::SimScreens;

namespace {

struct ClampCase {
    const char* name;
    Point point;
    Rect rect;
    // The far edges are exclusive: a rect at x 100 with width 200 ends at 300, so x stops at 299.
    // A side shorter than one point leaves just the near edge, and a zero or negative side hands
    // the point back unchanged.
    Point expected;
};

class ClampTest : public testing::TestWithParam<ClampCase> {};

TEST_P(ClampTest, ClampsToReachablePoints) {
    const auto& c = GetParam();
    // The limit is the far edge less one whole point, so 299.5 comes back as 299 although it lies
    // before the edge at 300.
    EXPECT_EQ(Geometry::clamp(c.point, c.rect), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClampTest,
    testing::Values(ClampCase{"inside", {150, 150}, {100, 100, 200, 100}, {150, 150}},
                    ClampCase{"rightEdgeStopsShort", {300, 150}, {100, 100, 200, 100}, {299, 150}},
                    ClampCase{"bottomEdgeStopsShort", {150, 200}, {100, 100, 200, 100}, {150, 199}},
                    ClampCase{"farOutsideBottomRight", {5000, 5000}, {100, 100, 200, 100}, {299, 199}},
                    ClampCase{"leftOf", {50, 150}, {100, 100, 200, 100}, {100, 150}},
                    ClampCase{"above", {150, -40}, {100, 100, 200, 100}, {150, 100}},
                    ClampCase{"topLeftCornerReachable", {100, 100}, {100, 100, 200, 100}, {100, 100}},
                    ClampCase{"fractionalInside", {299.5, 150}, {100, 100, 200, 100}, {299, 150}},
                    ClampCase{"halfPointWideCollapsesToLeft", {400, 150}, {100, 100, 0.5, 100}, {100, 150}},
                    ClampCase{"halfPointHighCollapsesToTop", {150, 400}, {100, 100, 200, 0.5}, {150, 100}},
                    ClampCase{"zeroWidthConfinesNothing", {5, 5}, {100, 100, 0, 100}, {5, 5}},
                    ClampCase{"negativeWidthConfinesNothing", {5, 5}, {100, 100, -20, 100}, {5, 5}},
                    ClampCase{"negativeHeightConfinesNothing", {5, 5}, {100, 100, 20, -1}, {5, 5}},
                    ClampCase{"negativeOrigin", {-3000, 10}, {-1920, 0, 1920, 1080}, {-1920, 10}}),
    CaseName{});

TEST(GeometryScreens, ReadsScreensAfreshEveryCall) {
    SimScreens screens("1920x1080+0+0");
    // Built once and kept across the layout change, so a screen list cached at construction would
    // fail the second expectation.
    const Geometry geometry(screens);
    const Rect onTheRight{2000, 100, 400, 100};
    // The rect starts at x 2000, past the only screen's edge at 1920, so this answer is the
    // fallback to the main screen.
    EXPECT_EQ(geometry.screenContainingCGRect(onTheRight).value().displayId, 1U)
        << "only the main screen yet";
    // The added screen covers x 1920 to 3840, so the same rect, 2000 to 2400, now lies wholly on
    // it.
    screens.setLayout("1920x1080+0+0,1920x1080+1920+0");
    EXPECT_EQ(geometry.screenContainingCGRect(onTheRight).value().displayId, 2U);
}

struct ScreenChoiceCase {
    const char* name;
    const char* layout;
    Rect rect;
    std::optional<std::uint32_t> expectedId;
    // Counts from 0 while expectedId counts from 1, so index 1 names the screen with id 2. With
    // nullopt there is no main screen to fall back to.
    std::optional<std::size_t> mainIndex = 0;
};

class ScreenChoiceTest : public testing::TestWithParam<ScreenChoiceCase> {};

TEST_P(ScreenChoiceTest, PicksScreenWithLargestShare) {
    const auto& c = GetParam();
    SimScreens screens(c.layout);
    screens.mainIndex = c.mainIndex;
    const auto chosen = Geometry(screens).screenContainingCGRect(c.rect);
    if (c.expectedId) {
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->displayId, *c.expectedId);
    } else {
        EXPECT_FALSE(chosen.has_value());
    }
}

// mostlyOnSecond spans x 1800 to 2200, which puts 120 points on the first screen and 280 on the
// second. tieKeepsEarlier has 100 points on each, and the screen listed first wins.
// touchingEdgeOnlyIsNoShare starts at 1920, exactly where the first screen ends, so that screen's
// share is zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenChoiceTest,
    testing::Values(
        ScreenChoiceCase{"mostlyOnSecond", "1920x1080+0+0,1920x1080+1920+0", {1800, 100, 400, 100}, 2},
        ScreenChoiceCase{"mostlyOnFirst", "1920x1080+0+0,1920x1080+1920+0", {1700, 100, 300, 100}, 1},
        ScreenChoiceCase{"tieKeepsEarlier", "1920x1080+0+0,1920x1080+1920+0", {1820, 100, 200, 100}, 1},
        ScreenChoiceCase{"secondAboveAndTaller", "1920x1080+0+0,1280x1024+0+-1024", {10, -900, 100, 100}, 2},
        ScreenChoiceCase{"leftOfPrimary", "1920x1080+1280+0,1280x1024+0+0", {-500, 10, 100, 100}, 2},
        ScreenChoiceCase{"offEveryScreenGivesMain", "1920x1080+0+0,1920x1080+1920+0", {9000, 9000, 5, 5}, 1},
        ScreenChoiceCase{
            "offEveryScreenMainIsSecond", "1920x1080+0+0,1920x1080+1920+0", {9000, 9000, 5, 5}, 2, 1},
        ScreenChoiceCase{
            "offEveryScreenNoMain", "1920x1080+0+0", {9000, 9000, 5, 5}, std::nullopt, std::nullopt},
        ScreenChoiceCase{
            "touchingEdgeOnlyIsNoShare", "1920x1080+0+0,1920x1080+1920+0", {1920, 10, 100, 10}, 2}),
    CaseName{});

TEST(SimScreens, RejectsMalformedLayouts) {
    EXPECT_THROW(SimScreens("1920x1080"), std::invalid_argument);
    // Size and offset are complete here, so the trailing x alone has to cause the refusal.
    EXPECT_THROW(SimScreens("1920x1080+0+0x"), std::invalid_argument);
    EXPECT_THROW(SimScreens("wide"), std::invalid_argument);
}

}  // namespace
