// The real program in a real headless sway: locked with halterbyctl, the pointer pushed about
// by a virtual pointer never leaves the window's content area; release frees it; and the
// user's own pointer mapping (to the left output) is back after release, after the program
// ends, and after a killed run is followed by a new one. The active window and a window target
// lock on the second output too; and with the program's windows shown in sway itself, they
// float at their own size, a left click on the tray icon opens no menu window, and the region
// picker covers both outputs and locks the rectangle drawn on the second.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <fstream>
#include <iterator>

#include "model/Settings.h"
#include "tests/linux/PrivateBus.h"
#include "tests/sway/support/SwaySession.h"
#include "tests/sway/support/TrayHostStandIn.h"

namespace halterby::swaytest {
namespace {

constexpr const char* kTarget = "halterby-target";

class SwayEndToEnd : public testing::Test {
protected:
    std::unique_ptr<SwaySession> sway;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<Child> halterby;
    VirtualPointer pointer;
    Rect area;
    std::filesystem::path home;
    /// Halterby's windows shown in sway (Qt's Wayland platform) rather than kept off screen.
    bool isShown = false;

    /// What the user's sway configuration says: here every pointer kept on the left output.
    [[nodiscard]] virtual std::string userConfig() const {
        return "input type:pointer map_to_output HEADLESS-1\n";
    }

    void SetUp() override {
        std::string error;
        sway = SwaySession::start(userConfig(), error);
        if (!sway) GTEST_SKIP() << "sway cannot start here: " << error;
        ASSERT_TRUE(sway->openProbe()) << "the probe window did not appear";
        sway->client({"foot", "--app-id=" + std::string(kTarget), "sleep", "100000"});
        ASSERT_TRUE(sway->waitForWindow(kTarget));
        ASSERT_TRUE(sway->place(kTarget, {400, 250, 480, 300}, true)) << "the window did not take its place";
        area = *sway->contentOf(kTarget);
        ASSERT_TRUE(pointer.start(*sway, HALTERBY_VIRTUAL_POINTER));
        bus = std::make_unique<PrivateBus>();
        ASSERT_FALSE(bus->address().empty()) << "dbus-daemon cannot be started";
        home = sway->dir() / "halterby-home";
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    }

    void startHalterby(const std::vector<std::string>& arguments = {}) {
        auto env = sway->environment();
        for (const std::string& e :
             {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
              "XDG_RUNTIME_DIR=" + (home / "runtime").string(), "DBUS_SESSION_BUS_ADDRESS=" + bus->address(),
              std::string("QT_QPA_PLATFORM=") + (isShown ? "wayland" : "offscreen"),
              std::string("DISPLAY=")}) {
            env.push_back(e);
        }
        std::vector<std::string> argv{HALTERBY_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        halterby = Child::spawn(argv, env, sway->dir() / "halterby.log");
        ASSERT_TRUE(halterby);
        ASSERT_TRUE(waitFor([&] { return ctl("status") == 0; }, 20s))
            << "halterbyctl never reached the program; its log:\n"
            << tailOf(sway->dir() / "halterby.log");
    }

    int ctl(const std::string& command, const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> argv{HALTERBY_CTL_BINARY, command};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto child =
            Child::spawn(argv, {"DBUS_SESSION_BUS_ADDRESS=" + bus->address()}, sway->dir() / "ctl.log");
        return child ? child->kill(0, 10s) : -1;
    }

    /// Waits for the command's effect: the program answers before sway has the new mapping.
    [[nodiscard]] bool isConfining() {
        auto child = Child::spawn({HALTERBY_CTL_BINARY, "status", "--json"},
                                  {"DBUS_SESSION_BUS_ADDRESS=" + bus->address()}, sway->dir() / "status.log",
                                  false, false, true);
        const auto line = child ? child->readLine() : std::nullopt;
        return line && line->find("\"confining\":true") != std::string::npos;
    }

    /// Pushes the pointer by each move and says where each push left it, with the first that
    /// left the content area.
    testing::AssertionResult staysInside(const std::vector<std::array<double, 2>>& moves) {
        for (const auto& [dx, dy] : moves) {
            if (!pointer.move(dx, dy)) return testing::AssertionFailure() << "the virtual pointer stopped";
            const auto p = sway->pointer();
            if (!p) return testing::AssertionFailure() << "the pointer cannot be read";
            if (!isInside(*p, area)) {
                return testing::AssertionFailure()
                       << "a push of (" << dx << ", " << dy << ") left it at (" << p->x << ", " << p->y
                       << "), outside " << area.x << "," << area.y << " " << area.width << "x" << area.height;
            }
        }
        return testing::AssertionSuccess();
    }

    /// Free to leave the window, and held on the left output by the user's own mapping.
    testing::AssertionResult hasTheUserMapping() {
        if (!pointer.move(-(area.x - 100 + area.width), 0))
            return testing::AssertionFailure() << "no pointer";
        const auto left = sway->pointer();
        if (!left || left->x >= area.x)
            return testing::AssertionFailure() << "the pointer is still held in the window";
        if (!pointer.move(4000, 0)) return testing::AssertionFailure() << "no pointer";
        const auto right = sway->pointer();
        if (!right || right->x > 1279) {
            return testing::AssertionFailure() << "the pointer reached x " << (right ? right->x : -1)
                                               << ": the user's mapping to the left output is gone";
        }
        return testing::AssertionSuccess();
    }
};

const std::vector<std::array<double, 2>> kPushes{{2000, 0},    {0, 2000},     {-2000, 0},     {0, -2000},
                                                 {1500, 1500}, {-1500, 1500}, {-1500, -1500}, {1500, -1500},
                                                 {37, 11},     {-900, 3},     {5, 700},       {-3, -1}};

TEST_F(SwayEndToEnd, HoldsThePointerInTheWindowAndPutsTheUserMappingBack) {
    startHalterby();
    ASSERT_EQ(ctl("toggle"), 0);
    ASSERT_TRUE(waitFor([&] { return isConfining(); }));
    EXPECT_TRUE(staysInside(kPushes));
    // It is clamped at the edges, not stuck: a push reaches the right edge.
    ASSERT_TRUE(pointer.move(3000, 0));
    EXPECT_EQ(sway->pointer()->x, area.x + area.width - 1);

    ASSERT_EQ(ctl("release"), 0);
    ASSERT_TRUE(waitFor([&] { return !isConfining(); }));
    EXPECT_TRUE(hasTheUserMapping());

    // Locked again, then asked to end as a session's end asks it.
    ASSERT_EQ(ctl("toggle"), 0);
    ASSERT_TRUE(waitFor([&] { return isConfining(); }));
    EXPECT_TRUE(staysInside({{-2000, 0}}));
    EXPECT_EQ(halterby->kill(SIGTERM), 0);
    EXPECT_TRUE(hasTheUserMapping());
}

TEST_F(SwayEndToEnd, ARunAfterAKilledOnePutsTheUserMappingBack) {
    startHalterby();
    ASSERT_EQ(ctl("toggle"), 0);
    ASSERT_TRUE(waitFor([&] { return isConfining(); }));
    halterby->kill(SIGKILL);
    // Nothing could put it back: sway still holds the pointer in the window.
    EXPECT_TRUE(staysInside({{-2000, 0}, {2000, 0}}));
    startHalterby();
    EXPECT_TRUE(hasTheUserMapping());
}

TEST_F(SwayEndToEnd, LocksTheFocusedWindowAndAWindowTargetOnTheSecondOutput) {
    // Another window on the left output, the target focused on the right one.
    sway->client({"foot", "--app-id=halterby-other", "sleep", "100000"});
    ASSERT_TRUE(sway->waitForWindow("halterby-other"));
    ASSERT_TRUE(sway->place("halterby-other", {100, 300, 400, 300}));
    ASSERT_TRUE(sway->place(kTarget, {1500, 250, 480, 300}, true));
    area = *sway->contentOf(kTarget);
    startHalterby();
    ASSERT_EQ(ctl("toggle"), 0);
    ASSERT_TRUE(waitFor([&] { return isConfining(); })) << "the active window was not locked";
    EXPECT_TRUE(staysInside(kPushes));

    ASSERT_EQ(ctl("release"), 0);
    ASSERT_TRUE(waitFor([&] { return !isConfining(); }));
    ASSERT_EQ(ctl("target", {"window", std::to_string(*sway->idOf(kTarget))}), 0);
    ASSERT_EQ(ctl("lock"), 0);
    ASSERT_TRUE(waitFor([&] { return isConfining(); })) << "the window target stood by";
    EXPECT_TRUE(staysInside({{-2000, 0}, {1500, -1500}}));
}

// The lock raised again while the pointer is outside (as after stepping out with
// `halterbyctl release`; the hold-to-release key cannot be seen under sway): the pointer is
// brought in at once, and a move in on a diagonal is held from then on.
TEST_F(SwayEndToEnd, APointerOutsideWhenTheLockReturnsIsBroughtInAndHeld) {
    startHalterby();
    ASSERT_EQ(ctl("toggle"), 0);
    ASSERT_TRUE(waitFor([&] { return isConfining(); }));
    ASSERT_TRUE(staysInside({{-2000, -2000}}));
    ASSERT_EQ(ctl("release"), 0);
    ASSERT_TRUE(waitFor([&] { return !isConfining(); }));
    // Out past the top-left corner, then locked again there.
    ASSERT_TRUE(pointer.move(-150, -120));
    const auto outside = sway->pointer();
    ASSERT_TRUE(outside && !isInside(*outside, area));
    ASSERT_EQ(ctl("lock"), 0);
    ASSERT_TRUE(waitFor([&] { return isConfining(); }));
    // In before any move of the user's: at the window's nearest point.
    EXPECT_EQ(sway->pointer(), (Point{area.x, area.y}));
    // In on a diagonal, then pushed out through each side and corner.
    EXPECT_TRUE(staysInside({{200, 180}}));
    EXPECT_TRUE(staysInside(kPushes));
}

// Halterby's own windows in sway itself, with a tray host on the bus as waybar is one, and the
// user's pointer free over both outputs.
class SwayDesktopEndToEnd : public SwayEndToEnd {
protected:
    std::unique_ptr<BusStandIn> hostBus;
    std::unique_ptr<TrayHostStandIn> tray;

    [[nodiscard]] std::string userConfig() const override { return ""; }
    void SetUp() override {
        isShown = true;
        SwayEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        hostBus = std::make_unique<BusStandIn>(bus->address());
        ASSERT_TRUE(hostBus->ok());
        tray = std::make_unique<TrayHostStandIn>(*hostBus);
    }
    void TearDown() override {
        if (halterby) halterby->kill(SIGTERM);
        tray.reset();
        hostBus.reset();
    }

    /// The program's windows, for a failure's message.
    std::string describe(pid_t pid) {
        std::string text;
        for (const auto& v : sway->viewsOf(pid)) {
            char line[300];
            std::snprintf(line, sizeof line, "[\"%s\" %s %.0fx%.0f+%.0f+%.0f fullscreen %d] ",
                          v.title.c_str(), v.isFloating ? "floating" : "tiled", v.rect.width, v.rect.height,
                          v.rect.x, v.rect.y, v.fullscreenMode);
            text += line;
        }
        return text.empty() ? "no window" : text;
    }

    /// The program's windows once `condition` holds for them.
    std::optional<std::vector<SwaySession::View>> waitForViews(
        const std::function<bool(const std::vector<SwaySession::View>&)>& condition) {
        std::vector<SwaySession::View> views;
        if (!waitFor([&] { return condition(views = sway->viewsOf(halterby->pid())); }, 10s))
            return std::nullopt;
        return views;
    }
};

TEST_F(SwayDesktopEndToEnd, ALeftClickOnTheTrayIconOpensTheMainWindowFloatingAtItsOwnSize) {
    // Started at login with a tray there: no window until asked.
    startHalterby({"--autostart"});
    ASSERT_TRUE(tray->waitForItem()) << "the program put no icon in the tray";
    EXPECT_TRUE(sway->viewsOf(halterby->pid()).empty());
    ASSERT_TRUE(tray->activate(1200, 10));
    const auto views = waitForViews([](const auto& v) { return v.size() == 1 && v[0].title == "Halterby"; });
    ASSERT_TRUE(views) << "a left click opened no main window; the program shows "
                       << describe(halterby->pid());
    // Floating, not a tile beside the target (640 px wide on this output).
    EXPECT_TRUE(views->front().isFloating);
    EXPECT_GT(views->front().rect.width, 640);
    // Nothing else came with it: the menu is the host's to show, not a window of its own.
    ASSERT_EQ(ctl("status"), 0);
    EXPECT_EQ(sway->viewsOf(halterby->pid()).size(), 1u);
    // The window picker, opened from the menu as the host shows it, floats too.
    ASSERT_TRUE(tray->clickMenuEntry("Pick window\u2026"));
    const auto picker = waitForViews([](const auto& v) {
        return std::any_of(v.begin(), v.end(), [](const auto& w) { return w.title == "Pick a window"; });
    });
    ASSERT_TRUE(picker) << "no window picker; the program shows " << describe(halterby->pid());
    for (const auto& view : *picker) EXPECT_TRUE(view.isFloating) << view.title;
}

TEST_F(SwayDesktopEndToEnd, TheRegionPickerCoversBothOutputsAndLocksTheRectangleDrawnOnTheSecond) {
    startHalterby({"--autostart"});
    ASSERT_TRUE(tray->clickMenuEntry("Draw region\u2026")) << "no \"Draw region…\" in the tray menu";
    // Over both outputs, and drawn at that size, so that it has the pointer everywhere.
    const Rect desktop{0, 0, 2560, 800};
    const auto views = waitForViews([&](const auto& v) {
        return v.size() == 1 && v[0].title == "Halterby region picker" && v[0].fullscreenMode == 2 &&
               v[0].rect == desktop && v[0].geometry.width == desktop.width &&
               v[0].geometry.height == desktop.height;
    });
    ASSERT_TRUE(views) << "the region picker does not cover the desktop: " << describe(halterby->pid());

    const auto at = sway->pointer();
    ASSERT_TRUE(at);
    ASSERT_TRUE(pointer.moveTo(*at, {1400, 200}));
    ASSERT_TRUE(pointer.button(true));
    ASSERT_TRUE(pointer.move(150, 150));
    ASSERT_TRUE(pointer.move(150, 150));
    ASSERT_TRUE(pointer.button(false));
    ASSERT_TRUE(waitFor([&] { return isConfining(); })) << "the drawn region was not locked";
    EXPECT_TRUE(waitFor([&] { return sway->viewsOf(halterby->pid()).empty(); })) << "the picker stayed";
    area = {1400, 200, 300, 300};
    EXPECT_TRUE(staysInside(kPushes));
    ASSERT_TRUE(pointer.move(3000, 3000));
    EXPECT_EQ(sway->pointer(), (Point{1699, 499}));
}

// sway ending while it holds the pointer (a logout) ends the program too: cleanly, with a change
// made just before written. (With its windows on sway's own display, Qt ends the process first,
// with status 1, and such a change is lost: Qt's Wayland platform leaves by _exit.)
TEST_F(SwayEndToEnd, SwayEndingWhileLockedSavesAndQuitsCleanly) {
    startHalterby();
    auto region = Child::spawn({HALTERBY_CTL_BINARY, "target", "region", "420", "260", "200", "150"},
                               {"DBUS_SESSION_BUS_ADDRESS=" + bus->address()}, sway->dir() / "ctl.log");
    ASSERT_TRUE(region);
    ASSERT_EQ(region->kill(0, 10s), 0) << tailOf(sway->dir() / "ctl.log");
    ASSERT_TRUE(waitFor([&] { return isConfining(); }));

    sway->end();
    EXPECT_EQ(halterby->kill(0, 10s), 0) << "not a clean end; the log:\n"
                                         << tailOf(sway->dir() / "halterby.log");
    std::ifstream in(home / "config" / "halterby" / "Halterby.Settings.v1.json");
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto settings = decodeSettings(stored);
    ASSERT_TRUE(settings.hasValue()) << stored;
    EXPECT_EQ(settings->lastTarget.mode, ConfinementMode::rectangle);
    ASSERT_TRUE(settings->lastTarget.rectangle.has_value());
    EXPECT_EQ(settings->lastTarget.rectangle->width, 200);
}

// A Halterby that stops answering (stopped here; a stuck main loop is the same to the watchdog)
// must not keep sway holding the pointer: after a second without a heartbeat the user's mapping
// is back. Running again, the program says so in its log and holds the pointer again.
TEST_F(SwayEndToEnd, AStoppedRunLetsThePointerGoAndHoldsItAgainWhenBack) {
    startHalterby();
    ASSERT_EQ(ctl("toggle"), 0);
    ASSERT_TRUE(waitFor([&] { return isConfining(); }));
    ASSERT_EQ(::kill(halterby->pid(), SIGSTOP), 0);
    EXPECT_TRUE(waitFor([&] { return static_cast<bool>(hasTheUserMapping()); }, 5s))
        << "sway still holds the pointer for a stopped Halterby";

    ASSERT_EQ(::kill(halterby->pid(), SIGCONT), 0);
    EXPECT_TRUE(waitFor([&] {
        return tailOf(sway->dir() / "halterby.log", std::size_t{1} << 20)
                   .find("The pointer was let go: Halterby did not answer") != std::string::npos;
    })) << tailOf(sway->dir() / "halterby.log");
    EXPECT_TRUE(waitFor([&] { return static_cast<bool>(staysInside(kPushes)); }, 5s))
        << "the lock comes back with Halterby";
    EXPECT_EQ(halterby->kill(SIGTERM), 0);
    EXPECT_TRUE(hasTheUserMapping());
}

struct OtherWayland {
    const char* name;
    const char* swaySocket;  // empty: unset
};

class OtherWaylandDesktops : public testing::TestWithParam<OtherWayland> {};

// A Wayland session that is not sway (or whose sway does not answer) gets no backend: the
// program runs, says why it cannot hold the pointer, and stays in the not-running state.
TEST_P(OtherWaylandDesktops, StartWithoutABackendAndSayWhy) {
    char pattern[] = "/tmp/halterby-wayland-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    std::filesystem::create_directories(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    std::vector<std::string> env{"HOME=" + dir.string(),
                                 "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                 "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
                                 "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                 "QT_QPA_PLATFORM=offscreen",
                                 "WAYLAND_DISPLAY=wayland-0",
                                 "XDG_SESSION_TYPE=wayland",
                                 "DISPLAY=",
                                 std::string("SWAYSOCK=") + GetParam().swaySocket};
    auto program = Child::spawn({HALTERBY_BINARY}, env, dir / "halterby.log");
    ASSERT_TRUE(program);
    // Asked to lock, it has nothing to lock with.
    std::string status;
    EXPECT_TRUE(waitFor(
        [&] {
            Child::spawn({HALTERBY_CTL_BINARY, "lock"}, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()},
                         dir / "ctl.log")
                ->kill(0, 10s);
            auto ctl =
                Child::spawn({HALTERBY_CTL_BINARY, "status"}, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()},
                             dir / "ctl.log", false, false, true);
            std::string text;
            while (auto line = ctl->readLine()) text += *line + "\n";
            status = text;
            return text.find("not running") != std::string::npos;
        },
        10s))
        << status;
    EXPECT_EQ(program->kill(SIGTERM), 0);
    std::ifstream in(dir / "halterby.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(
        log.find("this Wayland desktop does not let programs hold the pointer; log in to an X11 session"),
        std::string::npos)
        << log;
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Sessions, OtherWaylandDesktops,
                         testing::Values(OtherWayland{"noSway", ""},
                                         OtherWayland{"swayGone", "/nonexistent/sway-ipc.sock"}),
                         [](const testing::TestParamInfo<OtherWayland>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace halterby::swaytest
