// The two pickers in the real program on two monitors side by side, driven as a user drives
// them: the region picker opened from the tray menu and dragged out with the pointer (with and
// without a compositing manager), Escape, and the window picker opened by its hotkey, searched
// and clicked. Pictures of both pickers are kept in the build's test-artefacts directory.

#include <cmath>

#include "tests/e2e/EndToEnd.h"

namespace halterby::e2e {
namespace {

constexpr std::uint32_t kEscape = 0xff1b;

class PickerEndToEnd : public EndToEnd {
protected:
    [[nodiscard]] XSession::Options sessionOptions() const override { return {"3840x1080x24"}; }

    void arrangeMonitors() override {
        ASSERT_TRUE(session->run({"xrandr", "--setmonitor", "LEFT", "1920/508x1080/286+0+0", "screen"}));
        ASSERT_TRUE(session->run({"xrandr", "--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none"}));
    }

    /// Stored settings: onboarding done, a window target on the terminal "First" (not armed), and
    /// one profile for no installed application, so the tray menu's last items can all be chosen.
    void writeStartingSettings() {
        Settings settings = Settings::defaults();
        settings.hasCompletedOnboarding = true;
        settings.lastTarget = {ConfinementMode::window, WindowSelection{std::nullopt, "XTerm", "First"},
                               std::nullopt, std::nullopt};
        Profile spare = Profile::makeNew();
        spare.name = "Spare";
        spare.bundleIdentifier = "org.example.NotInstalled";
        spare.autoActivate = false;
        settings.profiles.push_back(spare);
        writeSettings(settings);
    }

    [[nodiscard]] std::optional<Settings> storedSettings() const {
        auto decoded = decodeSettings(readAll(settingsPath()));
        if (!decoded.hasValue()) return std::nullopt;
        return *decoded;
    }

    /// Opens "Draw region…" from the tray menu with the keyboard (four up from the bottom:
    /// Quit, Open, Profiles, Draw region) and gives the picker's window once it covers both
    /// monitors.
    std::optional<XWindow> openRegionPicker() {
        const auto icon = halterbyWindow([](const XWindow& w) {
            return w.area.width > 0 && w.area.width <= 64 && w.area.height <= 64 && w.area.y < 40;
        });
        if (!icon) {
            ADD_FAILURE() << "no Halterby icon in the tray";
            return std::nullopt;
        }
        click({icon->area.x + icon->area.width / 2, icon->area.y + icon->area.height / 2}, 3);
        if (!halterbyWindow([](const XWindow& w) {
                return w.isOverrideRedirect && w.area.height > 120 && w.area.width < 1200;
            })) {
            ADD_FAILURE() << "the tray menu did not open";
            return std::nullopt;
        }
        for (int i = 0; i < 4; ++i) key("Up");
        key("Return");
        return halterbyWindow([](const XWindow& w) {
            return w.isOverrideRedirect && w.area.width == 3840 && w.area.height == 1080;
        });
    }

    /// True while a push from the middle of `area` (root pixels) never takes the pointer out.
    bool holdsIn(const Rect& area) {
        session->warpTo({area.x + area.width / 2, area.y + area.height / 2});
        for (const auto& [dx, dy] : {std::pair{3000, 0}, {0, 3000}, {-3000, 0}, {0, -3000}}) {
            session->moveBy(dx, dy);
            if (!contains(area, session->pointer())) return false;
        }
        return true;
    }

    /// The window the X server sends key presses to now.
    [[nodiscard]] xcb_window_t keyboardFocus() const {
        auto* reply = xcb_get_input_focus_reply(session->connection(),
                                                xcb_get_input_focus(session->connection()), nullptr);
        const xcb_window_t focus = reply != nullptr ? reply->focus : XCB_NONE;
        std::free(reply);
        return focus;
    }

    static bool isDark(std::uint32_t pixel) {
        return ((pixel >> 16) & 0xFF) < 40 && ((pixel >> 8) & 0xFF) < 40 && (pixel & 0xFF) < 40;
    }
};

struct DragCase {
    const char* name;
    bool withCompositor;
    int xftDpi = 0;  // set in the server's resources, as a desktop scaled to 200 % does; 0: unset
};

class RegionPickerEndToEnd : public PickerEndToEnd, public testing::WithParamInterface<DragCase> {};

TEST_P(RegionPickerEndToEnd, ADragOnTheSecondMonitorBecomesTheLockedRegion) {
    if (GetParam().withCompositor) {
        session->spawn({"xcompmgr"});
        const xcb_atom_t cm = session->atom("_NET_WM_CM_S0");
        ASSERT_TRUE(waitFor(
            [&] {
                auto* r = xcb_get_selection_owner_reply(
                    session->connection(), xcb_get_selection_owner(session->connection(), cm), nullptr);
                const bool owned = r != nullptr && r->owner != XCB_NONE;
                std::free(r);
                return owned;
            },
            10s))
            << "xcompmgr did not start";
    }
    if (GetParam().xftDpi != 0) {
        // Qt reads it at start and then counts in pixels twice the server's.
        const std::string resources = "Xft.dpi:\t" + std::to_string(GetParam().xftDpi) + "\n";
        xcb_change_property(session->connection(), XCB_PROP_MODE_REPLACE, session->root(),
                            XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(resources.size()), resources.data());
        session->flush();
    }
    writeStartingSettings();
    startHalterby();
    const xcb_window_t focusBefore = keyboardFocus();
    const auto picker = openRegionPicker();
    ASSERT_TRUE(picker) << "the region picker did not open";

    const Rect drawn{2200, 300, 500, 400};
    session->moveTo(2200, 300);
    session->button(1, true);
    session->moveTo(2450, 500);
    session->moveTo(2700, 700);
    session->flush();
    // The outline is drawn on the selection's left edge once the picker has followed the drag.
    ASSERT_TRUE(waitFor([&] {
        return !isDark(pixels({2200, 500, 1, 1}).at(0));
    })) << "the selection's outline never showed";
    screenshot({400, 0, 2600, 800}, std::string("region-picker-") + GetParam().name + ".png");
    session->button(1, false);
    session->flush();

    EXPECT_TRUE(waitFor([&] {
        const auto stored = storedSettings();
        return stored && stored->lastTarget.mode == ConfinementMode::rectangle &&
               stored->lastTarget.rectangle && stored->lastTarget.rectangle->rect().width == drawn.width &&
               stored->lastTarget.rectangle->rect().height == drawn.height;
    })) << "the drawn region did not become the stored target";
    EXPECT_TRUE(waitFor([&] { return holdsIn(drawn); })) << "the pointer is not held in the drawn region";
    EXPECT_FALSE(halterbyWindow([](const XWindow& w) { return w.area.width == 3840; }, 1s))
        << "the picker's window is still there";
    EXPECT_EQ(keyboardFocus(), focusBefore) << "the keyboard did not go back to the window that had it";
}

INSTANTIATE_TEST_SUITE_P(Compositing, RegionPickerEndToEnd,
                         testing::Values(DragCase{"still", false}, DragCase{"composited", true},
                                         DragCase{"scaled", false, 192}),
                         [](const testing::TestParamInfo<DragCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(PickerEndToEnd, EscapeLeavesTheTargetAndTheLockAsTheyWere) {
    writeStartingSettings();
    startHalterby();
    const auto before = storedSettings();
    ASSERT_TRUE(before);
    ASSERT_TRUE(openRegionPicker()) << "the region picker did not open";
    // Half a drag, then Escape.
    session->moveTo(300, 300);
    session->button(1, true);
    session->moveTo(600, 600);
    session->key(session->keycodeOf(kEscape), true);
    session->key(session->keycodeOf(kEscape), false);
    session->button(1, false);
    session->flush();
    EXPECT_TRUE(waitFor([&] {
        return !halterbyWindow([](const XWindow& w) { return w.area.width == 3840; }, 0ms);
    })) << "Escape did not close the picker";
    EXPECT_TRUE(movesFreelyOutOf(first)) << "the lock was armed";
    const auto after = storedSettings();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->lastTarget, before->lastTarget);
}

TEST_F(PickerEndToEnd, TheWindowPickerListsTheTerminalsNotHalterbyAndAClickLocks) {
    writeStartingSettings();
    startHalterby();
    // A window of Halterby's own, which the picker must not offer.
    ASSERT_TRUE(session->run({HALTERBY_BINARY}));
    ASSERT_TRUE(halterbyWindow([](const XWindow& w) { return w.name == "Halterby" && w.area.width >= 600; }));

    const auto isPicker = [](const XWindow& w) { return w.name == "Pick a window" && w.area.width >= 640; };
    std::optional<XWindow> picker;
    ASSERT_TRUE(waitFor(
        [&] {
            key("ctrl+alt+p");
            picker = halterbyWindow(isPicker, 500ms);
            return picker.has_value();
        },
        15s))
        << "the pick-window hotkey did not open the picker";
    const Rect area = picker->area;
    // The first tile's preview, below the search bar: drawn once the tile is.
    const Point firstTile{area.x + 16 + 100, area.y + 50 + 16 + 60};
    const std::uint32_t background =
        pixels({area.x + area.width - 40, area.y + area.height - 30, 1, 1}).at(0);
    const bool drawn = waitFor([&] {
        const auto tile = pixels({firstTile.x - 80, firstTile.y - 40, 160, 80});
        return std::any_of(tile.begin(), tile.end(), [&](std::uint32_t p) { return p != background; });
    });
    screenshot(area, "window-picker.png");
    ASSERT_TRUE(drawn) << "no tile was drawn";

    // Searching for Halterby leaves nothing to click.
    const Point search{area.x + 120, area.y + 24};
    click(search, 1);
    ASSERT_TRUE(session->run({"xdotool", "type", "--delay", "20", "Halterby"}));
    click(firstTile, 1);
    EXPECT_TRUE(halterbyWindow(isPicker, 1s)) << "a click where no tile is closed the picker";
    EXPECT_TRUE(movesFreelyOutOf(first)) << "something was locked";

    // Searching for the second terminal leaves its tile first.
    click(search, 1);
    key("ctrl+a");
    ASSERT_TRUE(session->run({"xdotool", "type", "--delay", "20", "Second"}));
    screenshot(area, "window-picker-search.png");
    click(firstTile, 1);
    EXPECT_TRUE(waitFor([&] { return !halterbyWindow(isPicker, 0ms); })) << "the picker stayed open";
    // The lock holds while its window has the focus; the user goes back to it.
    activate(second);
    EXPECT_TRUE(becomesHeldIn(second)) << "clicking the tile did not lock to the second terminal";
}

}  // namespace
}  // namespace halterby::e2e
