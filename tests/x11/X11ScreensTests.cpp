#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "core/ConfinementEngine.h"
#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Displays.h"
#include "platform/x11/X11EventTap.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/X11WindowList.h"
#include "services/DisplayService.h"
#include "tests/x11/support/XSession.h"

namespace {

using halterby::ConfinementEngine;
using halterby::DisplayInfo;
using halterby::DisplayService;
using halterby::Point;
using halterby::Rect;
using halterby::ScreenInfo;
using halterby::x11::DisplayEnvironment;
using halterby::x11::X11Connection;
using halterby::x11::X11Displays;
using halterby::x11::X11EventTap;
using halterby::x11::X11Screens;
using halterby::xtest::pumpUntil;
using halterby::xtest::WindowManager;
using halterby::xtest::XSession;

/// Two 1920×1080 monitors side by side on one 3840×1080 root: L on the left (on the
/// server's only output), R on the right and primary, so the global origin is at root
/// (1920, 0) and L lies at negative x.
class TwoMonitorTest : public testing::Test {
protected:
    void SetUp() override {
        XSession::StartError error;
        session = XSession::start(
            {"3840x1080x24", isManaged() ? WindowManager::openbox : WindowManager::none}, error);
        if (!session && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
        ASSERT_TRUE(session) << error.message;
        ASSERT_TRUE(setMonitor("L", 0, "screen"));
        ASSERT_TRUE(setMonitor("*R", 1920, "none"));
        connection = X11Connection::open(session->display(), log.main);
        ASSERT_TRUE(connection);
        screens = std::make_unique<X11Screens>(*connection);
    }

    /// Whether a window manager runs in the session.
    [[nodiscard]] virtual bool isManaged() const { return false; }

    bool setMonitor(const std::string& name, int x, const std::string& output) {
        return session->run(
            {"xrandr", "--setmonitor", name, "1920/254x1080/286+" + std::to_string(x) + "+0", output});
    }

    /// A monitor cannot be redefined in place: take both away and add them again.
    bool makeLeftPrimary() {
        return session->run({"xrandr", "--delmonitor", "R"}) &&
               session->run({"xrandr", "--delmonitor", "L"}) && setMonitor("*L", 0, "screen") &&
               setMonitor("R", 1920, "none");
    }

    halterby::sim::SimLogSink sink;
    halterby::Log log{sink};
    std::unique_ptr<XSession> session;
    std::unique_ptr<X11Connection> connection;
    std::unique_ptr<X11Screens> screens;
};

TEST_F(TwoMonitorTest, ScreensArePrimaryFirstInGlobalSpace) {
    const auto all = screens->screens();
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[0].frame, (Rect{0, 0, 1920, 1080}));
    EXPECT_NE(all[0].displayId, 0U) << "R has no output, but an id of its own";
    EXPECT_EQ(all[1].frame, (Rect{-1920, 0, 1920, 1080}));
    EXPECT_NE(all[1].displayId, 0U) << "L's id is its output";
    EXPECT_NE(all[0].displayId, all[1].displayId);
    EXPECT_EQ(screens->mainScreen(), all[0]);
    // Without an EDID: the output's name, else the monitor's own.
    EXPECT_EQ(all[0].localizedName, "R");
    EXPECT_EQ(all[1].localizedName, "screen");

    // Read afresh: making L primary moves the origin to it.
    ASSERT_TRUE(makeLeftPrimary());
    const auto after = screens->screens();
    ASSERT_EQ(after.size(), 2U);
    EXPECT_EQ(after[0].frame, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(after[1].frame, (Rect{1920, 0, 1920, 1080}));
}

TEST_F(TwoMonitorTest, KeptScreensAreReadAgainOnceTheServerTellsOfAChange) {
    // The displays select the changes on the shared connection, as in the program.
    X11Displays displays(*connection);
    const auto frames = [&] {
        std::vector<Rect> all;
        for (const ScreenInfo& screen : screens->screens()) all.push_back(screen.frame);
        return all;
    };
    ASSERT_EQ(frames(), (std::vector<Rect>{{0, 0, 1920, 1080}, {-1920, 0, 1920, 1080}}));

    ASSERT_TRUE(makeLeftPrimary());
    EXPECT_TRUE(pumpUntil([&] {
        return frames() == std::vector<Rect>{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    })) << "the new primary was not seen";
    // And again after the first change was taken in.
    ASSERT_TRUE(session->run({"xrandr", "--setmonitor", "T", "960/127x540/143+0+540", "none"}));
    EXPECT_TRUE(pumpUntil([&] { return frames().size() == 3; })) << "the third monitor was not seen";
}

TEST_F(TwoMonitorTest, ConfinementAndPositionsAreInGlobalSpace) {
    X11EventTap tap(DisplayEnvironment{session->display(), false}, log);
    ConfinementEngine engine(tap, log);
    ASSERT_TRUE(engine.installTap());
    auto syncTap = [&] {
        xcb_connection_t* c = tap.connection()->get();
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    };

    session->warpTo({2000, 500});
    (void)session->pointer();
    EXPECT_EQ(tap.cursorLocation(), (Point{80, 500}));

    // The rectangle is in global space; on the root it lies 1920 pixels further right.
    const Rect global{100, 100, 400, 300};
    engine.engage(global);
    syncTap();
    EXPECT_EQ(session->pointer(), (Point{2020, 500 - 101}));
    session->moveBy(2000, 2000);
    EXPECT_EQ(session->pointer(), (Point{2419, 399}));
    session->moveBy(-3000, -3000);
    EXPECT_EQ(session->pointer(), (Point{2020, 100}));

    // Another primary moves the global origin; the tap places the barriers anew.
    const auto placements = tap.stats().barrierPlacements;
    ASSERT_TRUE(makeLeftPrimary());
    ASSERT_TRUE(pumpUntil([&] { return tap.cursorLocation() == session->pointer(); }))
        << "the monitor change was not noticed";
    EXPECT_GT(tap.stats().barrierPlacements, placements);
    syncTap();
    session->warpTo({300, 250});
    session->moveBy(-1000, 0);
    EXPECT_EQ(session->pointer(), (Point{100, 250}));
    EXPECT_EQ(tap.cursorLocation(), (Point{100, 250}));
}

TEST_F(TwoMonitorTest, DisplaysAreTheMonitorsWithDecimalIdsForUuids) {
    X11Displays displays(*connection);
    const DisplayService service(displays, *screens);
    const auto all = service.enumerate();
    ASSERT_EQ(all.size(), 2U);
    const std::uint32_t rightId = screens->screens()[0].displayId;
    const std::uint32_t leftOutput = screens->screens()[1].displayId;
    // Xvfb has no EDID, so each UUID is the display id in decimal.
    EXPECT_EQ(all[0], (DisplayInfo{rightId, std::to_string(rightId), "R", Rect{0, 0, 1920, 1080}, {}}));
    EXPECT_EQ(all[1], (DisplayInfo{
                          leftOutput, std::to_string(leftOutput), "screen", Rect{-1920, 0, 1920, 1080}, {}}));
    EXPECT_EQ(service.resolve(std::to_string(leftOutput)), all[1]);
    EXPECT_FALSE(displays.displayUuid(leftOutput));
    EXPECT_FALSE(displays.displayUuid(0x1234)) << "not an output";
    EXPECT_EQ(displays.displayBounds(0x1234), Rect{});

    // A third monitor shows up once the server told of it, and a second one without an output is
    // still a display of its own.
    ASSERT_TRUE(session->run({"xrandr", "--setmonitor", "T", "960/127x540/143+0+540", "none"}));
    ASSERT_TRUE(pumpUntil([&] { return service.enumerate().size() == 3; })) << "the new monitor was not seen";
    const auto after = service.enumerate();
    EXPECT_NE(after[2].id, after[0].id);
    EXPECT_EQ(after[2].name, "T");
    EXPECT_EQ(after[2].boundsCG, (Rect{-1920, 540, 960, 540}));
    EXPECT_EQ(service.resolve(after[2].uuid), after[2]);
}

class TwoManagedMonitorTest : public TwoMonitorTest {
protected:
    [[nodiscard]] bool isManaged() const override { return true; }
};

TEST_F(TwoManagedMonitorTest, WindowBoundsAreInGlobalSpace) {
    halterby::x11::X11WindowList windows(*connection, {});
    const auto right = session->openWindow(2000, 100, 400, 300);
    const auto left = session->openWindow(100, 200, 400, 300);
    const auto boundsOf = [&](xcb_window_t id) {
        const auto record = windows.readWindow(id);
        return record ? record->bounds : std::nullopt;
    };
    // The primary monitor R starts at root x 1920; L lies left of it, at negative x.
    EXPECT_EQ(boundsOf(right.id), (Rect{right.area.x - 1920, right.area.y, 400, 300}));
    EXPECT_EQ(boundsOf(left.id), (Rect{left.area.x - 1920, left.area.y, 400, 300}));
    EXPECT_LT(left.area.x - 1920, 0);
}

}  // namespace
