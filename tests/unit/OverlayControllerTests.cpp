/*
 * Drives the border, dim and click-shield controllers against simulated windows and screens, then
 * reads back the frames, drawings and counters those windows recorded. A show call makes or reuses
 * a controller's windows and places or redraws them when something changed. Geometry is checked
 * through tables of cases; reuse, hiding and skipped work are checked by sequences of calls on one
 * controller. The last tests hand all three controllers to updateOverlays, which turns settings
 * and two optional rectangles into shows and hides. Windows and screens are declared before the
 * controllers that use them, so they outlive them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "overlays/BorderOverlayController.h"
#include "overlays/ClickShieldOverlayController.h"
#include "overlays/DimOverlayController.h"
#include "overlays/OverlayGeometry.h"
#include "overlays/OverlayTick.h"
#include "platform/sim/SimOverlayWindows.h"
#include "platform/sim/SimScreens.h"
#include "tests/support/CaseName.h"

using halterby::BorderDrawing;
using halterby::BorderOverlayController;
using halterby::ClickShieldOverlayController;
using halterby::DimDrawing;
using halterby::DimOverlayController;
using halterby::OverlayColor;
using halterby::Rect;
using halterby::Settings;
using halterby::sim::SimOverlayWindows;
using halterby::sim::SimScreens;

namespace {

constexpr OverlayColor kBlue{0.35, 0.78, 1.0, 0.9};
// Spans x 100 to 500 and y 100 to 400, touching no edge of a 1920x1080 screen, so the shield needs
// all four bands around it.
constexpr Rect kTarget{100, 100, 400, 300};

// ---- border ---------------------------------------------------------------------------------

struct PadCase {
    const char* name;
    double width;
    // How far the window reaches past the target on each side: twice the width, but not below 2 in
    // these cases.
    double pad;
};

class BorderPadTest : public testing::TestWithParam<PadCase> {};

TEST_P(BorderPadTest, TheOutlineLiesOnTheEdgeOfTheTarget) {
    SimOverlayWindows windows;
    BorderOverlayController border(windows);
    border.show(kTarget, kBlue, GetParam().width);
    // Stops the test if no window was made, because front() on an empty vector is undefined.
    ASSERT_EQ(windows.borders.size(), 1U);
    const auto& made = *windows.borders.front();
    const double p = GetParam().pad;
    EXPECT_EQ(BorderOverlayController::pad(GetParam().width), p);
    // The pad is added on both sides, so the size grows by twice as much: width 3 gives pad 6 and
    // the frame {94, 94, 412, 312}.
    EXPECT_EQ(made.frame, (Rect{100 - p, 100 - p, 400 + 2 * p, 300 + 2 * p}));
    EXPECT_EQ(made.border, (BorderDrawing{kBlue, GetParam().width, p}));
    EXPECT_TRUE(made.isVisible);
}

// Width 0.5 would give a pad of 1 by doubling, yet 2 is expected; from width 1 upwards doubling
// alone gives the result.
INSTANTIATE_TEST_SUITE_P(Cases, BorderPadTest,
                         testing::Values(PadCase{"zeroWidth", 0, 2}, PadCase{"halfPoint", 0.5, 2},
                                         PadCase{"one", 1, 2}, PadCase{"three", 3, 6},
                                         PadCase{"ten", 10, 20}),
                         CaseName{});

TEST(BorderOverlay, AnUnchangedBorderCostsNothingAndAnyChangeRedraws) {
    SimOverlayWindows windows;
    BorderOverlayController border(windows);
    border.show(kTarget, kBlue, 2);
    border.show(kTarget, kBlue, 2);
    // Refers to the simulated window itself, so the later checks see its current state. It stays
    // valid because the controller keeps using this one window.
    const auto& made = *windows.borders.front();
    EXPECT_EQ(made.places, 1);
    EXPECT_EQ(made.draws, 1);

    border.show(kTarget, {1, 0, 0, 1}, 2);  // colour alone
    EXPECT_EQ(made.draws, 2);
    // Width 2 means a pad of 4: 100 - 4 = 96 and 400 + 8 = 408. A new colour leaves the frame as
    // it was.
    EXPECT_EQ(made.frame, (Rect{96, 96, 408, 308}));
    border.show(kTarget, {1, 0, 0, 1}, 4);  // width alone moves the window too
    EXPECT_EQ(made.draws, 3);
    EXPECT_EQ(made.frame, (Rect{92, 92, 416, 316}));

    // Hidden, then asked for the same border again: it comes back.
    border.hide();
    EXPECT_FALSE(made.isVisible);
    EXPECT_EQ(border.lastRect(), kTarget) << "what it showed is kept";
    // The arguments equal those of the last show, so the check for an unchanged border must also
    // take into account that the window is hidden.
    border.show(kTarget, {1, 0, 0, 1}, 4);
    EXPECT_TRUE(made.isVisible);
    EXPECT_EQ(windows.borders.size(), 1U) << "the window is made once and kept";
}

// Without screens passed to the controller the outline is not pulled inwards at a monitor edge:
// width 3 gives pad 6, so the frame starts at -6 and is 800 + 12 wide.
TEST(BorderOverlay, ATargetAtTheScreensTopLeftPutsPartOfTheWindowOffScreen) {
    SimOverlayWindows windows;
    BorderOverlayController border(windows);
    border.show({0, 0, 800, 600}, kBlue, 3);
    EXPECT_EQ(windows.borders.front()->frame, (Rect{-6, -6, 812, 612}));
}

struct OutlineCase {
    const char* name;
    Rect target;
    Rect expectedFrame;  // the border window: the outline grown by the pad (6 for width 3)
};

class BorderOutlineTest : public testing::TestWithParam<OutlineCase> {};

// Where an edge of the lock is an edge of its monitor, the stroke is drawn inside: a full-screen
// game on the right monitor gets no border on the left one.
TEST_P(BorderOutlineTest, KeepsTheStrokeOnTheLocksMonitor) {
    // Two monitors side by side that share the edge x = 1920. Each entry is width x height + x +
    // y.
    SimScreens screens("1920x1080+0+0,1920x1080+1920+0");
    SimOverlayWindows windows;
    BorderOverlayController border(windows, screens);
    border.show(GetParam().target, kBlue, 3);
    ASSERT_EQ(windows.borders.size(), 1U);
    EXPECT_EQ(windows.borders.front()->frame, GetParam().expectedFrame);
    // lastRect reports the rectangle that was asked for, not the outline after it was moved
    // inwards.
    EXPECT_EQ(border.lastRect(), GetParam().target);
}

// An edge on the monitor's edge moves in by half the stroke, 1.5 for width 3, before the pad of 6
// is added. For the right-hand full screen the outline is {1921.5, 1.5, 1917, 1077}, which grows
// to {1915.5, -4.5, 1929, 1089}. The window still overlaps the left monitor, but a stroke centred
// on the outline covers x 1920 to 1923 only.
INSTANTIATE_TEST_SUITE_P(
    Cases, BorderOutlineTest,
    testing::Values(
        OutlineCase{"insideAMonitor", kTarget, Rect{94, 94, 412, 312}},
        OutlineCase{"fullscreenOnTheRight", {1920, 0, 1920, 1080}, Rect{1915.5, -4.5, 1929, 1089}},
        OutlineCase{"againstTheLeftMonitorsTopEdge", {300, 0, 400, 300}, Rect{294, -4.5, 412, 310.5}},
        // A region across both monitors keeps its stroke where it crosses between them.
        OutlineCase{"acrossBothMonitors", {1800, 200, 400, 300}, Rect{1794, 194, 412, 312}}),
    CaseName{});

// ---- dim ------------------------------------------------------------------------------------

struct BoundsCase {
    const char* name;
    const char* layout;
    Rect expected;
};

class TotalBoundsTest : public testing::TestWithParam<BoundsCase> {};

TEST_P(TotalBoundsTest, CoverEveryScreen) {
    SimScreens screens(GetParam().layout);
    EXPECT_EQ(halterby::totalBounds(screens), GetParam().expected);
}

// The first screen of a layout is the origin. In the last case it sits at +1280+1024, so the other
// one lands at -1280, -1024, and the union is 1280 + 1920 = 3200 wide and 1024 + 1080 = 2104 high.
// With different heights the bounds also take in the area below the shorter screen.
INSTANTIATE_TEST_SUITE_P(
    Cases, TotalBoundsTest,
    testing::Values(
        BoundsCase{"one", "1920x1080+0+0", {0, 0, 1920, 1080}},
        BoundsCase{"sideBySide", "1920x1080+0+0,1920x1080+1920+0", {0, 0, 3840, 1080}},
        BoundsCase{"differentHeights", "1920x1080+0+0,1280x1440+1920+0", {0, 0, 3200, 1440}},
        BoundsCase{"leftOfPrimaryAndAbove", "1920x1080+1280+1024,1280x1024+0+0", {-1280, -1024, 3200, 2104}}),
    CaseName{});

TEST(TotalBounds, WithoutScreensCoverNothing) {
    SimScreens none;
    EXPECT_TRUE(halterby::totalBounds(none).isEmpty());
}

TEST(DimOverlay, CoversAllScreensWithTheHoleOverTheTarget) {
    SimOverlayWindows windows;
    SimScreens screens("1920x1080+0+0,1920x1080+1920+0");
    DimOverlayController dim(windows, screens);
    // Runs from x 1800 to 2100, across the monitor boundary at 1920; one window with one hole has
    // to serve both monitors.
    const Rect straddling{1800, 200, 300, 200};
    dim.show(straddling, 0.55);
    ASSERT_EQ(windows.dims.size(), 1U);
    const auto& made = *windows.dims.front();
    EXPECT_EQ(made.frame, (Rect{0, 0, 3840, 1080}));
    EXPECT_EQ(made.dim, (DimDrawing{straddling, {0, 0, 3840, 1080}, 0.55}));
    EXPECT_TRUE(made.isVisible);
}

TEST(DimOverlay, RedrawsOnAChangeOnlyAndComesBackAfterAHide) {
    SimOverlayWindows windows;
    SimScreens screens("1920x1080+0+0");
    DimOverlayController dim(windows, screens);
    dim.show(kTarget, 0.5);
    dim.show(kTarget, 0.5);
    const auto& made = *windows.dims.front();
    EXPECT_EQ(made.draws, 1);

    // A new arrangement alone is taken up with the next change, not before.
    screens.setLayout("2560x1440+0+0");
    // Rectangle and opacity are the same as before, so the show is skipped even though the screens
    // differ.
    dim.show(kTarget, 0.5);
    EXPECT_EQ(made.draws, 1);
    dim.show(kTarget, 0.7);
    EXPECT_EQ(made.draws, 2);
    EXPECT_EQ(made.frame, (Rect{0, 0, 2560, 1440}));
    EXPECT_EQ(made.dim->opacity, 0.7);

    dim.hide();
    EXPECT_FALSE(made.isVisible);
    // Unlike the border, the dim forgets its rectangle when hidden. The same show afterwards draws
    // again, which takes draws from 2 to 3.
    EXPECT_FALSE(dim.lastRect().has_value());
    dim.show(kTarget, 0.7);
    EXPECT_TRUE(made.isVisible);
    EXPECT_EQ(made.draws, 3);
    EXPECT_EQ(windows.dims.size(), 1U);
}

// The window is made by the first show, not by the constructor, so a hide before that has nothing
// to act on and must not create one.
TEST(DimOverlay, HidingBeforeAnyShowDoesNothing) {
    SimOverlayWindows windows;
    SimScreens screens("1920x1080+0+0");
    DimOverlayController dim(windows, screens);
    dim.hide();
    EXPECT_TRUE(windows.dims.empty());
}

// ---- click shield ---------------------------------------------------------------------------

struct BandCase {
    const char* name;
    Rect around;
    // In the order top, bottom, left, right, with bands that are not needed left out. The vectors
    // are compared element by element, so the order counts.
    std::vector<Rect> expected;
};

class ShieldRectsTest : public testing::TestWithParam<BandCase> {};

TEST_P(ShieldRectsTest, TileTheDesktopAroundTheRectangle) {
    EXPECT_EQ(ClickShieldOverlayController::shieldRects(GetParam().around, {0, 0, 1920, 1080}),
              GetParam().expected);
}

// The top and bottom bands take the full width and the side bands only the height of the
// rectangle, so no corner is covered twice. For "middle" the bottom band starts at 400 and is 1080
// - 400 = 680 high, and the right one starts at 500 and is 1920 - 500 = 1420 wide.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShieldRectsTest,
    testing::Values(
        BandCase{"middle",
                 {100, 100, 400, 300},
                 {{0, 0, 1920, 100}, {0, 400, 1920, 680}, {0, 100, 100, 300}, {500, 100, 1420, 300}}},
        BandCase{"touchingTheTop",
                 {100, 0, 400, 300},
                 {{0, 300, 1920, 780}, {0, 0, 100, 300}, {500, 0, 1420, 300}}},
        BandCase{"wholeLeftHalf", {0, 0, 960, 1080}, {{960, 0, 960, 1080}}},
        BandCase{"halfAPointBelowTheTop",
                 {0, 0.5, 960, 1079.5},
                 {{960, 0.5, 960, 1079.5}}},  // the sliver above gets no panel
        BandCase{"everything", {0, 0, 1920, 1080}, {}}),
    CaseName{});

// The member order matters: shield is built from windows and screens, so both must be declared
// before it, and it is destroyed first.
struct Desk {
    SimOverlayWindows windows;
    SimScreens screens{"1920x1080+0+0"};
    ClickShieldOverlayController shield{windows, screens};

    // Dropped panels stay in the simulated list with isAlive false, so the size of the list is not
    // the number of panels in use.
    [[nodiscard]] int visiblePanels() const {
        int count = 0;
        for (const auto& panel : windows.panels) count += panel->isAlive && panel->isVisible ? 1 : 0;
        return count;
    }
};

TEST(ClickShield, PanelsAreReusedAndTheSurplusDropped) {
    Desk desk;
    desk.shield.show(kTarget);
    EXPECT_EQ(desk.shield.panelCount(), 4U);
    EXPECT_EQ(desk.visiblePanels(), 4);

    desk.shield.show({600, 500, 400, 300});  // moved: the same four panels, placed again
    EXPECT_EQ(desk.windows.panels.size(), 4U);
    EXPECT_EQ(desk.windows.panels[0]->places, 2);

    // With y at 0 there is no band above, so the three remaining bands use panels 0 to 2 and panel
    // 3 is surplus.
    desk.shield.show({600, 0, 400, 300});  // at the top: three bands
    EXPECT_EQ(desk.shield.panelCount(), 3U);
    EXPECT_FALSE(desk.windows.panels[3]->isAlive);
    EXPECT_FALSE(desk.windows.panels[3]->isVisible) << "hidden before it was dropped";
    EXPECT_EQ(desk.visiblePanels(), 3);
}

TEST(ClickShield, AnUnchangedShieldDoesNothingUntilAPanelIsHidden) {
    Desk desk;
    desk.shield.show(kTarget);
    desk.shield.show(kTarget);
    EXPECT_EQ(desk.windows.panels[0]->places, 1);

    desk.windows.panels[2]->isVisible = false;  // taken away by someone else
    desk.shield.show(kTarget);
    // Panel 0 was never hidden, but it is placed again too: one missing panel makes the shield
    // redo all of them.
    EXPECT_EQ(desk.windows.panels[0]->places, 2);
    EXPECT_EQ(desk.visiblePanels(), 4);

    desk.shield.hide();
    EXPECT_EQ(desk.visiblePanels(), 0);
    EXPECT_EQ(desk.shield.panelCount(), 4U) << "kept for the next show";
    EXPECT_FALSE(desk.shield.lastRect().has_value());
    desk.shield.show(kTarget);
    EXPECT_EQ(desk.visiblePanels(), 4);
}

TEST(ClickShield, ARectangleWithNoAreaOnAnyScreenHidesTheShield) {
    Desk desk;
    desk.shield.show(kTarget);
    // The rectangle lies outside the 1920x1080 screen, so clipping leaves no area. Covering the
    // whole desktop instead would block every click, so the shield goes down as if hide had been
    // called.
    desk.shield.show({5000, 5000, 100, 100});
    EXPECT_EQ(desk.visiblePanels(), 0);
    EXPECT_FALSE(desk.shield.lastRect().has_value());
}

// The rectangle ends at x 500 and y 400, so clipping gives {0, 0, 500, 400}. It then touches the
// top and left edges, which leaves the bands below and to the right.
TEST(ClickShield, TheProtectedRectangleIsClippedToTheScreens) {
    Desk desk;
    desk.shield.show({-100, -100, 600, 500});
    EXPECT_EQ(desk.shield.lastRect(), (Rect{0, 0, 500, 400}));
    EXPECT_EQ(desk.shield.panelCount(), 2U);
}

// No band is left over, so no panel shows, yet lastRect is set: the shield counts as showing,
// unlike after an off-screen rectangle.
TEST(ClickShield, ARectangleCoveringEverythingShowsNoPanel) {
    Desk desk;
    desk.shield.show({0, 0, 1920, 1080});
    EXPECT_EQ(desk.visiblePanels(), 0);
    EXPECT_EQ(desk.shield.lastRect(), (Rect{0, 0, 1920, 1080}));
}

// ---- the tick -------------------------------------------------------------------------------

struct TickCase {
    const char* name;
    bool dimSetting;
    bool borderSetting;
    // Shared by the dim and the border; without it both go down whatever their settings say.
    std::optional<Rect> overlayRect;
    // Drives the shield alone, and no setting in these cases switches the shield off.
    std::optional<Rect> clickShieldRect;
    bool dimShown;
    bool borderShown;
    bool shieldShown;
};

class TickTest : public testing::TestWithParam<TickCase> {};

TEST_P(TickTest, EachOverlayFollowsItsSettingAndRectangle) {
    const auto& c = GetParam();
    Desk desk;
    DimOverlayController dim(desk.windows, desk.screens);
    BorderOverlayController border(desk.windows);
    Settings settings;
    settings.dimOverlayEnabled = c.dimSetting;
    settings.borderOverlayEnabled = c.borderSetting;
    // Everything up first, so a tick that must take an overlay down has one to take down.
    dim.show(kTarget, 0.5);
    border.show(kTarget, kBlue, 2);
    desk.shield.show(kTarget);

    halterby::updateOverlays(settings, c.overlayRect, c.clickShieldRect, {dim, border, desk.shield});
    EXPECT_EQ(dim.isVisible(), c.dimShown);
    EXPECT_EQ(border.isVisible(), c.borderShown);
    EXPECT_EQ(desk.visiblePanels() > 0, c.shieldShown);
}

// Differs from kTarget, where the overlays start, so a tick that uses it has to move them and
// cannot pass as an unchanged show.
const Rect kElsewhere{300, 300, 200, 200};

// "settingsOff" keeps the shield up with both settings off, and "noLockShieldStays" keeps it up
// when only its own rectangle is present.
INSTANTIATE_TEST_SUITE_P(
    Cases, TickTest,
    testing::Values(TickCase{"allOn", true, true, kTarget, kTarget, true, true, true},
                    TickCase{"settingsOff", false, false, kTarget, kTarget, false, false, true},
                    TickCase{"dimOnly", true, false, kTarget, std::nullopt, true, false, false},
                    TickCase{"borderOnly", false, true, kElsewhere, std::nullopt, false, true, false},
                    TickCase{"noLockShieldStays", true, true, std::nullopt, kElsewhere, false, false, true},
                    TickCase{"nothing", true, true, std::nullopt, std::nullopt, false, false, false}),
    CaseName{});

TEST(OverlayTick, TheBorderTakesTheSettingsColourWidthAndTheDimItsOpacity) {
    Desk desk;
    DimOverlayController dim(desk.windows, desk.screens);
    BorderOverlayController border(desk.windows);
    Settings settings;
    settings.dimOverlayEnabled = true;
    settings.dimOverlayOpacity = 0.3;
    settings.borderOverlayEnabled = true;
    settings.borderColor = {0.1, 0.2, 0.3, 0.4};
    settings.borderWidth = 5;
    halterby::updateOverlays(settings, kElsewhere, std::nullopt, {dim, border, desk.shield});
    // The last value is the pad that follows from the width: 2 * 5 = 10.
    EXPECT_EQ(desk.windows.borders.front()->border, (BorderDrawing{{0.1, 0.2, 0.3, 0.4}, 5, 10}));
    EXPECT_EQ(desk.windows.dims.front()->dim->opacity, 0.3);
    EXPECT_EQ(desk.windows.dims.front()->dim->rect, kElsewhere);
}

}  // namespace
