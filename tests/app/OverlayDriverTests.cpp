/*
 * Runs the overlay driver against simulated windows and a queue turned by hand, to check when the
 * drawn overlays catch up with the program's state. Regions and settings are changed through the
 * AppState, and the driver redraws on a later turn of the queue. Each test therefore makes its
 * change, calls runPending and only then looks at the overlays.
 */
#include <gtest/gtest.h>

#include "app/OverlayDriver.h"
#include "platform/sim/SimOverlayWindows.h"
#include "tests/support/SimDesktop.h"

namespace {

using halterby::Rect;
using halterby::Settings;
using halterby::app::OverlayDriver;
using halterby::sim::SimOverlayWindows;

// Members are built from top to bottom, so their order matters: state takes its ports from
// desktop, and driver takes both of them and windows. The constructor body then runs what
// bootstrap left pending.
struct Driven {
    Driven() {
        state.bootstrap();
        desktop.queue.runPending();
    }
    halterby::sim::SimDesktop desktop;
    halterby::AppState state{desktop.ports()};
    SimOverlayWindows windows;
    OverlayDriver driver{state, windows, desktop.screens, desktop.queue};
};

TEST(OverlayDriver, FollowsTheRectanglesAndTheSettingsOnTheNextTurn) {
    Driven d;
    d.state.settingsStore.modify([](Settings& s) { s.borderOverlayEnabled = true; });
    d.driver.start();
    EXPECT_FALSE(d.driver.border().isVisible());

    // A region held: the border, the dimming and the shield all take its rectangle.
    const Rect locked{100, 100, 400, 300};
    ASSERT_EQ(d.state.chooseRegion(locked), halterby::AppState::RegionChoice::chosen);
    d.desktop.queue.runPending();
    EXPECT_TRUE(d.driver.border().isVisible());
    EXPECT_EQ(d.driver.border().lastRect(), locked);
    EXPECT_EQ(d.driver.shield().lastRect(), locked);
    EXPECT_FALSE(d.driver.dim().isVisible()) << "dimming is off in the settings";

    // The region stays as it was, so the dimming can only appear because a settings change alone
    // leads to a redraw.
    d.state.settingsStore.modify([](Settings& s) { s.dimOverlayEnabled = true; });
    d.desktop.queue.runPending();
    EXPECT_TRUE(d.driver.dim().isVisible());

    d.state.disarm();
    d.desktop.queue.runPending();
    EXPECT_FALSE(d.driver.border().isVisible());
    EXPECT_FALSE(d.driver.dim().isVisible());
    EXPECT_FALSE(d.driver.shield().lastRect().has_value());
}

TEST(OverlayDriver, ManyChangesBeforeATurnMakeOneTickAndTheSlowTickRestoresAHiddenWindow) {
    Driven d;
    d.state.settingsStore.modify([](Settings& s) { s.borderOverlayEnabled = true; });
    d.driver.start();
    // Chooses five regions, x = 0, 10, 20, 30 and 40, with no turn between them; one placement
    // must cover them all.
    for (double x = 0; x < 50; x += 10) (void)d.state.chooseRegion(Rect{x, 0, 300, 300});
    d.desktop.queue.runPending();
    ASSERT_EQ(d.windows.borders.size(), 1U);
    EXPECT_EQ(d.windows.borders.front()->places, 1) << "only the latest rectangle is drawn";

    d.windows.borders.front()->isVisible = false;  // taken away behind our back
    // No region or setting changes after the window is hidden, so only the tick that falls due
    // after this interval can bring it back.
    d.desktop.queue.advance(OverlayDriver::safetyInterval);
    d.desktop.queue.runPending();
    EXPECT_TRUE(d.windows.borders.front()->isVisible);
}

}  // namespace
