// The real program in a real headless KWin 6 (two outputs side by side, Xwayland on demand)
// with Halterby's KWin plugin: it locks the active window, a Wayland-native one (foot) and an X
// one (xterm), with halterbyctl and with its toggle hotkey; pushes never get the pointer out; the
// panic hotkey frees it, also while an X client grabs the keyboard; the hold-to-release key lets
// it out and back in on a diagonal; the lock follows the focus to a new window; a killed program
// leaves the pointer free; a profile arms by itself; the window picker locks the window picked;
// a region on the second output holds; the border lies on the locked window's edge and the
// dimming around it; and a region dragged out with the region picker, on either output, is the
// one locked.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <array>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>

#include "model/Settings.h"
#include "tests/kwin/support/KWinSession.h"
#include "tests/kwin/support/Picture.h"

namespace halterby::kwintest {
namespace {

using gnometest::PointerState;

constexpr const char* kTitle = "halterby-target";
constexpr const char* kOtherTitle = "halterby-other";

struct Frame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    [[nodiscard]] bool contains(const PointerState& p) const {
        return p.x >= x && p.x <= x + width - 1 && p.y >= y && p.y <= y + height - 1;
    }
    [[nodiscard]] std::pair<int, int> centre() const { return {x + width / 2, y + height / 2}; }
};

struct Client {
    const char* name;
    std::vector<std::string> argv;  // opens a window titled kTitle
};

std::vector<std::string> footTitled(const char* title, const char* size, const char* appId = "foot") {
    return {"foot",
            std::string("--title=") + title,
            std::string("--window-size-pixels=") + size,
            std::string("--app-id=") + appId,
            "sleep",
            "100000"};
}
std::vector<std::string> xtermTitled(const char* title, const char* geometry) {
    return {"xterm", "-T", title, "-geometry", geometry, "-e", "sleep", "100000"};
}

const std::vector<std::array<int, 2>> kPushes{{2000, 0},    {0, 2000},     {-2000, 0},     {0, -2000},
                                              {1500, 1500}, {-1500, 1500}, {-1500, -1500}, {1500, -1500},
                                              {37, 11},     {-900, 3},     {5, 700},       {-3, -1}};

class KWinEndToEnd : public testing::Test {
protected:
    std::unique_ptr<KWinSession> session;
    std::unique_ptr<ShellBus> bus;
    std::unique_ptr<Child> halterby;

    void SetUp() override {
        std::string error;
        bool unavailable = false;
        session =
            KWinSession::start({HALTERBY_KWIN_PLUGIN_DIR, HALTERBY_FAKE_INPUT}, 2, error, unavailable, true);
        if (!session && unavailable) GTEST_SKIP() << error;
        ASSERT_TRUE(session) << error;
        bus = session->connect();
        ASSERT_TRUE(bus);
    }

    [[nodiscard]] std::string programLog() const { return tailOf(session->dir() / "halterby.log"); }

    /// Starts the program; its own windows on `qtPlatform` ("wayland": shown in KWin).
    void startHalterby(const Settings& settings, const std::string& qtPlatform = "offscreen") {
        const auto config = session->dir() / "home/.config/halterby/Halterby.Settings.v1.json";
        std::filesystem::create_directories(config.parent_path());
        std::ofstream(config) << *encodeSettings(settings);
        auto env = session->environment();
        env.emplace_back("XDG_CURRENT_DESKTOP=KDE");
        env.emplace_back("XDG_SESSION_TYPE=wayland");
        env.emplace_back("QT_QPA_PLATFORM=" + qtPlatform);
        halterby = Child::spawn({HALTERBY_BINARY}, env, session->dir() / "halterby.log");
        ASSERT_TRUE(halterby);
        ASSERT_TRUE(waitFor([&] { return ctl({"status"}) == 0; }, 20s))
            << "halterbyctl never reached the program; its log:\n"
            << programLog();
    }

    int ctl(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{HALTERBY_CTL_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto child = Child::spawn(argv, {"DBUS_SESSION_BUS_ADDRESS=" + session->busAddress()},
                                  session->dir() / "ctl.log");
        return child ? child->kill(0, 10s) : -1;
    }

    [[nodiscard]] bool isConfining() {
        auto child = Child::spawn({HALTERBY_CTL_BINARY, "status", "--json"},
                                  {"DBUS_SESSION_BUS_ADDRESS=" + session->busAddress()},
                                  session->dir() / "status.log", false, false, true);
        const auto line = child ? child->readLine() : std::nullopt;
        return line && line->find("\"confining\":true") != std::string::npos;
    }

    [[nodiscard]] PointerState pointer() { return bus->pointer().value_or(PointerState{-1, -1, 0}); }

    /// The window with `title` once KWin lists it where it placed it: two readings agree.
    std::optional<std::pair<std::uint64_t, Frame>> window(const char* title) {
        const auto read = [&]() -> std::optional<std::pair<std::uint64_t, Frame>> {
            const auto all = bus->json("GetWindows");
            if (!all.is_array()) return std::nullopt;
            for (const auto& w : all) {
                if (w.value("title", "") != title || w.value("width", 0) <= 0) continue;
                return std::pair(
                    w.value("id", std::uint64_t{0}),
                    Frame{w.value("x", 0), w.value("y", 0), w.value("width", 0), w.value("height", 0)});
            }
            return std::nullopt;
        };
        std::optional<std::pair<std::uint64_t, Frame>> found;
        waitFor(
            [&] {
                const auto first = read();
                if (!first) return false;
                const auto settled = [&] {
                    const auto again = read();
                    return again && again->second.x == first->second.x &&
                           again->second.y == first->second.y && again->second.width == first->second.width &&
                           again->second.height == first->second.height;
                };
                if (waitFor([&] { return !settled(); }, 200ms)) return false;
                found = first;
                return true;
            },
            20s);
        return found;
    }

    /// Moves the pointer to (x, y) by relative motions, as far as nothing holds it. KWin slows
    /// the pointer crossing from one output to the next, so it may take a few.
    bool moveTo(int x, int y) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const PointerState p = pointer();
            if (p.x == x && p.y == y) return true;
            if (!session->move(x - p.x, y - p.y)) return false;
        }
        const PointerState p = pointer();
        return p.x == x && p.y == y;
    }

    /// Clicks into the window and waits until it has the focus.
    testing::AssertionResult focus(std::uint64_t id, const Frame& frame) {
        const auto [x, y] = frame.centre();
        if (!moveTo(x, y))
            return testing::AssertionFailure() << "the pointer did not reach " << x << "," << y;
        if (!session->click()) return testing::AssertionFailure() << "no click";
        if (waitFor([&] { return bus->focusedWindow() == id; }, 5s)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "window " << id << " did not take the focus";
    }

    /// Pushes the pointer by each move; says where the first push that left `frame` put it.
    testing::AssertionResult staysInside(const Frame& frame, const std::vector<std::array<int, 2>>& moves) {
        for (const auto& [dx, dy] : moves) {
            if (!session->move(dx, dy)) return testing::AssertionFailure() << "no fake input";
            const PointerState p = pointer();
            if (!frame.contains(p)) {
                return testing::AssertionFailure() << "a push of (" << dx << ", " << dy << ") left it at ("
                                                   << p.x << ", " << p.y << "), outside " << frame.x << ","
                                                   << frame.y << " " << frame.width << "x" << frame.height;
            }
        }
        return testing::AssertionSuccess();
    }

    /// Held again: the pointer is (or is brought) inside `frame` and stays there.
    testing::AssertionResult becomesHeldIn(const Frame& frame) {
        if (!waitFor(
                [&] {
                    session->move(1, 0);
                    return frame.contains(pointer());
                },
                5s))
            return testing::AssertionFailure() << "the pointer was not brought into the window";
        return staysInside(frame, kPushes);
    }

    /// Free: a long push left reaches the desktop's left edge.
    bool isFree() {
        for (int i = 0; i < 3; ++i) session->move(-3000, 0);
        return pointer().x == 0;
    }

    /// Starts Halterby as it ships with a foot window open, focused and locked onto.
    testing::AssertionResult lockedOnAFootWindow(const Settings& settings, Frame& frame) {
        startHalterby(settings);
        if (HasFatalFailure()) return testing::AssertionFailure() << "Halterby did not start";
        session->client(footTitled(kTitle, "400x300"));
        const auto target = window(kTitle);
        if (!target) return testing::AssertionFailure() << "the foot window never showed";
        if (auto focused = focus(target->first, target->second); !focused) return focused;
        if (ctl({"lock"}) != 0) return testing::AssertionFailure() << "halterbyctl lock failed";
        if (!waitFor([&] { return isConfining(); })) return testing::AssertionFailure() << "never confining";
        frame = target->second;
        return testing::AssertionSuccess();
    }
};

class ActiveWindowLock : public KWinEndToEnd, public testing::WithParamInterface<Client> {};

TEST_P(ActiveWindowLock, HoldsThePointerUntilThePanicHotkey) {
    startHalterby(Settings::defaults());
    EXPECT_NE(programLog().find("Running under KDE Plasma (KWin 6"), std::string::npos) << programLog();
    session->client(GetParam().argv);
    const auto target = window(kTitle);
    ASSERT_TRUE(target) << "the window never appeared: " << bus->json("GetWindows").dump();
    const auto [id, frame] = *target;
    ASSERT_TRUE(focus(id, frame));

    // The toggle hotkey, Ctrl+Alt+L, heard by the plugin before any client.
    ASSERT_TRUE(waitFor(
        [&] {
            session->combination({KEY_LEFTCTRL, KEY_LEFTALT, KEY_L});
            return waitFor([&] { return isConfining(); }, 1s);
        },
        10s))
        << programLog();
    EXPECT_TRUE(staysInside(frame, kPushes));

    // The panic hotkey, Ctrl+Alt+Shift+Escape, lets go at once.
    ASSERT_TRUE(session->combination({KEY_LEFTCTRL, KEY_LEFTALT, KEY_LEFTSHIFT, KEY_ESC}));
    ASSERT_TRUE(waitFor([&] { return !isConfining(); })) << programLog();
    EXPECT_TRUE(isFree());
}

INSTANTIATE_TEST_SUITE_P(Clients, ActiveWindowLock,
                         testing::Values(Client{"foot", footTitled(kTitle, "500x350")},
                                         Client{"xterm", xtermTitled(kTitle, "60x20+300+200")}),
                         [](const testing::TestParamInfo<Client>& row) {
                             return std::string(row.param.name);
                         });

// An X client grabs the whole keyboard while an X window has the focus: the panic key still frees
// the pointer, since the plugin hears keys before Xwayland and any of its clients.
TEST_F(KWinEndToEnd, ThePanicKeyFreesThePointerWhileAnXClientGrabsTheKeyboard) {
    startHalterby(Settings::defaults());
    session->client(xtermTitled(kTitle, "60x20+300+200"));
    const auto target = window(kTitle);
    ASSERT_TRUE(target);
    ASSERT_TRUE(focus(target->first, target->second));
    ASSERT_EQ(ctl({"lock"}), 0);
    ASSERT_TRUE(waitFor([&] { return isConfining(); })) << programLog();

    xcb_connection_t* x = xcb_connect(session->xDisplay().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(x), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    auto* grab = xcb_grab_keyboard_reply(
        x, xcb_grab_keyboard(x, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    ASSERT_TRUE(grab != nullptr && grab->status == XCB_GRAB_STATUS_SUCCESS);
    std::free(grab);

    ASSERT_TRUE(session->combination({KEY_LEFTCTRL, KEY_LEFTALT, KEY_LEFTSHIFT, KEY_ESC}));
    EXPECT_TRUE(waitFor([&] { return !isConfining(); })) << programLog();
    EXPECT_TRUE(isFree());
    xcb_disconnect(x);
}

// Shift held lets the pointer out; it comes back in on a diagonal and is held again once Shift is
// let go, and let go outside it is brought in. A new window that takes the focus takes the lock.
TEST_F(KWinEndToEnd, HoldToStepOutAndBackAndTheLockFollowsTheFocus) {
    Settings settings = Settings::defaults();
    settings.holdToReleaseModifier = ModifierKey::shift;
    Frame frame;
    ASSERT_TRUE(lockedOnAFootWindow(settings, frame));
    ASSERT_TRUE(staysInside(frame, {{2000, 0}, {-2000, -2000}}));

    ASSERT_TRUE(session->key(KEY_LEFTSHIFT, true));
    ASSERT_TRUE(waitFor([&] { return (pointer().modifiers & 1U) != 0; }));
    const int outX = frame.x + frame.width + 120;
    const int outY = frame.y + frame.height + 80;
    EXPECT_TRUE(moveTo(outX, outY)) << "the pointer was still held with Shift down";
    // Back in on a diagonal, Shift still down, then let go inside: held there.
    ASSERT_TRUE(session->move(-200, -160));
    EXPECT_TRUE(frame.contains(pointer())) << pointer().x << "," << pointer().y;
    ASSERT_TRUE(session->key(KEY_LEFTSHIFT, false));
    EXPECT_TRUE(staysInside(frame, kPushes));

    // Let go outside: brought back in.
    ASSERT_TRUE(session->key(KEY_LEFTSHIFT, true));
    ASSERT_TRUE(waitFor([&] { return (pointer().modifiers & 1U) != 0; }));
    EXPECT_TRUE(moveTo(outX, outY));
    ASSERT_TRUE(session->key(KEY_LEFTSHIFT, false));
    EXPECT_TRUE(becomesHeldIn(frame)) << programLog();

    // An X window opened now takes the focus, and the lock goes with it.
    session->client(xtermTitled(kOtherTitle, "45x14+860+60"));
    const auto other = window(kOtherTitle);
    ASSERT_TRUE(other);
    ASSERT_TRUE(waitFor([&] { return bus->focusedWindow() == other->first; }, 5s));
    EXPECT_TRUE(becomesHeldIn(other->second)) << programLog();
}

TEST_F(KWinEndToEnd, AKilledProgramLeavesThePointerFree) {
    Frame frame;
    ASSERT_TRUE(lockedOnAFootWindow(Settings::defaults(), frame));
    ASSERT_TRUE(staysInside(frame, kPushes));
    ASSERT_EQ(halterby->kill(SIGKILL), -1);
    ASSERT_TRUE(waitFor([&] { return !bus->hasOwner(ShellBus::kProgramName); }));
    // KWin hears of the owner's going before any call sent after it: one round trip.
    ASSERT_TRUE(bus->call("Hello").ok());
    EXPECT_TRUE(isFree());
}

TEST_F(KWinEndToEnd, AProfileArmsTheLockWhenItsApplicationComesToTheFront) {
    Settings settings = Settings::defaults();
    Profile profile = Profile::makeNew();
    profile.name = "Terminal";
    profile.appName = "foot";
    profile.bundleIdentifier = "halterby-term";
    profile.mode = ConfinementMode::focusedWindow;
    settings.profiles.push_back(profile);
    startHalterby(settings);
    EXPECT_FALSE(isConfining());

    session->client(footTitled(kTitle, "400x300", "halterby-term"));
    const auto target = window(kTitle);
    ASSERT_TRUE(target);
    ASSERT_TRUE(waitFor([&] { return isConfining(); }, 10s)) << programLog();
    EXPECT_TRUE(becomesHeldIn(target->second));
}

// The window picker, opened with its hotkey (Ctrl+Alt+P), shows in KWin over the other windows and
// lists the foot window; a click on its tile locks that window and closes the picker.
TEST_F(KWinEndToEnd, TheWindowPickerListsTheWindowsAndLocksThePickedOne) {
    startHalterby(Settings::defaults(), "wayland");
    session->client(footTitled(kTitle, "400x300"));
    const auto target = window(kTitle);
    ASSERT_TRUE(target);
    ASSERT_TRUE(focus(target->first, target->second));
    constexpr const char* kPicker = "Pick a window";
    ASSERT_TRUE(waitFor(
        [&] {
            session->combination({KEY_LEFTCTRL, KEY_LEFTALT, KEY_P});
            return waitFor([&] { return bus->json("GetWindows").dump().find(kPicker) != std::string::npos; },
                           2s);
        },
        10s))
        << programLog();
    const auto picker = window(kPicker);
    ASSERT_TRUE(picker);
    EXPECT_EQ(bus->focusedWindow(), picker->first);
    // The first tile: below the search bar, inside the grid's inset.
    ASSERT_TRUE(moveTo(picker->second.x + 100, picker->second.y + 150));
    ASSERT_TRUE(session->click());
    ASSERT_TRUE(waitFor([&] { return isConfining(); }, 5s)) << "the click picked nothing; " << programLog();
    EXPECT_TRUE(becomesHeldIn(target->second));
    EXPECT_TRUE(waitFor([&] { return bus->json("GetWindows").dump().find(kPicker) == std::string::npos; }))
        << "the picker stayed";
}

// The border's colour drawn over whatever is below it (at 90 % opacity); the dimming's darkening
// of the plugin's mid-grey desktop (55 %).
bool isBorder(QColor c) {
    return c.blue() > 200 && c.green() > 160 && c.green() < 215 && c.red() < 120;
}
const QColor kDimmedDesktop(58, 58, 58);

// x 1400..1799, y 100..399: on the second output, which starts at x 1280. The border and the
// dimming come with the lock and go with it.
TEST_F(KWinEndToEnd, ARegionOnTheSecondOutputHolds) {
    Settings settings = Settings::defaults();
    settings.borderOverlayEnabled = true;
    settings.dimOverlayEnabled = true;
    startHalterby(settings);
    ASSERT_EQ(ctl({"target", "region", "1400", "100", "400", "300"}), 0) << programLog();
    ASSERT_EQ(ctl({"lock"}), 0);
    ASSERT_TRUE(waitFor([&] { return isConfining(); })) << programLog();
    EXPECT_TRUE(becomesHeldIn(Frame{1400, 100, 400, 300}));
    QImage shot;
    EXPECT_TRUE(waitFor([&] {
        shot = picture(*bus, 0, 0, 2560, 800);
        return isBorder(shot.pixelColor(1400, 250)) && isBorder(shot.pixelColor(1600, 399)) &&
               isNear(shot.pixelColor(640, 400), kDimmedDesktop) &&
               isNear(shot.pixelColor(1600, 250), kDesktop);
    })) << "the left edge is "
        << shot.pixelColor(1400, 250).name().toStdString() << "; " << programLog();
    keep(shot, "kwin-e2e-region");
    ASSERT_EQ(ctl({"release"}), 0);
    ASSERT_TRUE(waitFor([&] { return !isConfining(); }));
    EXPECT_TRUE(waitFor([&] {
        shot = picture(*bus, 0, 0, 2560, 800);
        return isNear(shot.pixelColor(1400, 250), kDesktop) && isNear(shot.pixelColor(640, 400), kDesktop);
    })) << "the overlays stayed after the lock ended";
}

// The border runs along the locked window's outermost pixels, the dimming lies all around it,
// and the window itself is shown as it is.
TEST_F(KWinEndToEnd, TheBorderLiesOnTheLockedWindowsEdge) {
    Settings settings = Settings::defaults();
    settings.borderOverlayEnabled = true;
    settings.dimOverlayEnabled = true;
    Frame frame;
    ASSERT_TRUE(lockedOnAFootWindow(settings, frame));
    const auto [cx, cy] = frame.centre();
    struct Probe {
        const char* name;
        int x, y;
        std::function<bool(QColor)> holds;
    };
    const std::vector<Probe> probes{
        {"the left edge", frame.x, cy, isBorder},
        {"the right edge", frame.x + frame.width - 1, cy, isBorder},
        {"the top edge", cx, frame.y, isBorder},
        {"the bottom edge", cx, frame.y + frame.height - 1, isBorder},
        {"the window's middle", cx, cy, [](QColor c) { return !isBorder(c) && !isNear(c, kDimmedDesktop); }},
        {"the desktop beside it", frame.x + frame.width + 40, cy,
         [](QColor c) { return isNear(c, kDimmedDesktop); }},
    };
    QImage shot;
    const auto allHold = [&] {
        shot = picture(*bus, 0, 0, 2560, 800);
        return std::all_of(probes.begin(), probes.end(),
                           [&](const Probe& p) { return p.holds(shot.pixelColor(p.x, p.y)); });
    };
    waitFor(allHold);
    keep(shot, "kwin-e2e-border");
    for (const Probe& p : probes) {
        EXPECT_TRUE(p.holds(shot.pixelColor(p.x, p.y))) << p.name << " at " << p.x << "," << p.y << " is "
                                                        << shot.pixelColor(p.x, p.y).name().toStdString();
    }
}

struct Drawn {
    const char* name;
    std::array<int, 2> from;
    std::array<int, 2> to;
    const char* target;  // as the program names the drawn region
    Frame held;
};

class RegionPickerEndToEnd : public KWinEndToEnd, public testing::WithParamInterface<Drawn> {};

// The region picker is KWin's own window over both outputs: the region dragged out is the one
// locked, on either output, whichever way it was dragged.
TEST_P(RegionPickerEndToEnd, TheDraggedRegionIsTheLockedOne) {
    const Drawn& d = GetParam();
    startHalterby(Settings::defaults());
    ASSERT_TRUE(moveTo(d.from[0], d.from[1]));
    ASSERT_EQ(ctl({"target", "region"}), 0) << programLog();
    ASSERT_TRUE(waitFor([&] {
        return programLog().find("The desktop shows the region picker") != std::string::npos;
    })) << programLog();
    ASSERT_TRUE(session->button(KWinSession::kLeftButton, true));
    ASSERT_TRUE(moveTo((d.from[0] + d.to[0]) / 2, (d.from[1] + d.to[1]) / 2));
    ASSERT_TRUE(moveTo(d.to[0], d.to[1]));
    ASSERT_TRUE(session->button(KWinSession::kLeftButton, false));
    EXPECT_TRUE(waitFor([&] {
        auto child = Child::spawn({HALTERBY_CTL_BINARY, "status", "--json"},
                                  {"DBUS_SESSION_BUS_ADDRESS=" + session->busAddress()},
                                  session->dir() / "status.log", false, false, true);
        const auto line = child ? child->readLine() : std::nullopt;
        const auto now = line ? nlohmann::json::parse(*line, nullptr, false) : nlohmann::json();
        return now.is_object() && now.value("target", "") == d.target && now.value("confining", false);
    })) << programLog();
    // The drag ended on a corner of the region, just outside it; pushed from the middle, the
    // pointer stays in.
    const auto [cx, cy] = d.held.centre();
    ASSERT_TRUE(moveTo(cx, cy));
    EXPECT_TRUE(staysInside(d.held, kPushes));
}

INSTANTIATE_TEST_SUITE_P(Outputs, RegionPickerEndToEnd,
                         testing::Values(Drawn{"OnTheFirstOutput",
                                               {300, 200},
                                               {700, 500},
                                               "Region 400\u00d7300 at (300, 200)",
                                               {300, 200, 400, 300}},
                                         Drawn{"OnTheSecondOutputUpAndLeft",
                                               {2100, 700},
                                               {1500, 150},
                                               "Region 600\u00d7550 at (1500, 150)",
                                               {1500, 150, 600, 550}}),
                         [](const testing::TestParamInfo<Drawn>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace halterby::kwintest
