// The GNOME Shell backend against a stand-in for Halterby's extension on a private bus: the
// greeting and its version, the tap's rectangles and reads in the shell's stage coordinates,
// the window list and front application following the extension's signals, hotkeys by keycode,
// the overlays sent whole once per loop turn, and the extension leaving.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/EventFlags.h"
#include "platform/EventTypes.h"
#include "platform/gnome/GnomeDisplays.h"
#include "platform/gnome/GnomeEventTap.h"
#include "platform/gnome/GnomeHotkeyRegistrar.h"
#include "platform/gnome/GnomeOverlayWindows.h"
#include "platform/gnome/GnomePermissions.h"
#include "platform/gnome/GnomeRegionPicker.h"
#include "platform/gnome/GnomeShell.h"
#include "platform/gnome/GnomeWindowList.h"
#include "platform/linux/DBusConnection.h"
#include "platform/sim/SimLogSink.h"
#include "platform/sim/SimMainQueue.h"
#include "tests/gnome/backend/FakeShellExtension.h"

namespace halterby::gnome {
namespace {

using desktop::DBusConnection;

// The primary monitor is the right one: global space's (0, 0) is at stage (1280, 0).
constexpr const char* kMonitors =
    R"([{"index":0,"x":0,"y":0,"width":1280,"height":800,"scale":1,"primary":false,"connector":"Virtual-1"},
        {"index":1,"x":1280,"y":0,"width":1920,"height":1080,"scale":1,"primary":true,"connector":"Virtual-2",
         "vendor":"DEL","product":"U2720Q","serial":"ABC"}])";

// Window 7 holds the focus and lies on the primary monitor; window 3 lies on the left one and has
// no "appName" or "focused", so readers must cope with missing keys.
constexpr const char* kWindows =
    R"([{"id":7,"title":"Game","appId":"org.example.Game","appName":"Game","pid":700,
         "x":1380,"y":50,"width":800,"height":600,"kind":"normal","onScreen":true,"focused":true},
        {"id":3,"title":"notes","appId":"org.example.Editor","pid":300,
         "x":10,"y":20,"width":400,"height":300,"kind":"dialog","onScreen":false}])";

// Puts the fake and the code under test on two connections to one private bus. Signals arrive only
// when a test lets `client` process them, and posted work runs only when it runs `queue`, so each
// test decides what happens within one loop turn.
class GnomeBackend : public testing::Test {
protected:
    PrivateBus bus;
    std::unique_ptr<BusStandIn> standIn;
    std::unique_ptr<FakeShellExtension> fake;
    std::unique_ptr<DBusConnection> client;
    sim::SimLogSink sink;
    // Refers to `sink`, which therefore has to be declared first.
    Log log{sink};
    sim::SimMainQueue queue;
    std::unique_ptr<GnomeShell> shell;
    std::unique_ptr<GnomeDisplays> displays;

    void SetUp() override {
        // Skipping here leaves the pointers null; TearDown() still runs, and resetting a null
        // pointer does nothing.
        if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon cannot be started";
        standIn = std::make_unique<BusStandIn>(bus.address());
        ASSERT_TRUE(standIn->ok());
        fake = std::make_unique<FakeShellExtension>(*standIn);
        // The texts are in place before anything connects, so the first reading already finds two
        // monitors and two windows.
        fake->setMonitors(kMonitors);
        fake->setWindows(kWindows);
        client = DBusConnection::open(DBusConnection::Bus::session, bus.address());
        ASSERT_TRUE(client);
        std::string error;
        shell = GnomeShell::connect(client->bus(), log.main, error);
        ASSERT_TRUE(shell) << error;
        displays = std::make_unique<GnomeDisplays>(*shell);
    }

    void TearDown() override {
        displays.reset();
        shell.reset();
        client.reset();
        fake.reset();
        standIn.reset();
    }

    /// Handles the bus and the queue until `done`, for at most five seconds.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The condition is tested before anything is handled, so one that already holds returns at
        // once without touching the bus or the queue.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            client->waitAndProcess(std::chrono::milliseconds(20));
            queue.runPending();
        }
        return true;
    }
};

TEST_F(GnomeBackend, AnExtensionOfAnotherVersionOrNoneIsRefused) {
    const std::string other = bus.address();
    // A second connection to the same bus, so that the name can pass to another owner.
    BusStandIn secondStandIn(other);
    fake->leave();
    fake.reset();
    {
        FakeShellExtension newer(secondStandIn, 2);
        std::string error;
        EXPECT_FALSE(GnomeShell::connect(client->bus(), log.main, error));
        // The message has to name the version that was found, not just report a failure.
        EXPECT_NE(error.find("version 2"), std::string::npos) << error;
    }
    std::string error;
    // The short limit replaces the default wait, as no usable answer will come.
    EXPECT_FALSE(GnomeShell::connect(client->bus(), log.main, error, std::chrono::milliseconds(300)));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(GnomeShell::connect(nullptr, log.main, error));
}

TEST_F(GnomeBackend, MonitorsAreInGlobalSpaceThePrimaryFirst) {
    const auto screens = displays->screens();
    ASSERT_EQ(screens.size(), 2U);
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(screens[0].localizedName, "DEL U2720Q");
    EXPECT_EQ(screens[0].connector, "Virtual-2");
    EXPECT_EQ(screens[1].frame, (Rect{-1280, 0, 1280, 800}));
    EXPECT_EQ(screens[1].localizedName, "Virtual-1");
    EXPECT_EQ(displays->displayBounds(screens[1].displayId), screens[1].frame);
    EXPECT_NE(displays->displayUuid(screens[0].displayId), displays->displayUuid(screens[1].displayId));
    // Kept until the shell says they changed.
    fake->setMonitors(R"([{"index":0,"x":0,"y":0,"width":1024,"height":768,"primary":true}])");
    EXPECT_EQ(displays->screens().size(), 2U);
    fake->emit("MonitorsChanged");
    ASSERT_TRUE(pumpUntil([&] { return displays->screens().size() == 1; }));
}

TEST_F(GnomeBackend, TheTapSpeaksStageCoordinatesAndWholePixels) {
    GnomeEventTap tap(*shell, *displays, log);
    // The primary starts at stage x 1280, so global x 100 is sent as 1380, while y is unchanged.
    tap.confine({100, 50, 400, 300});
    tap.confine({100, 50, 400, 300});         // unchanged: no second call
    // Edges are rounded inward. Left -200.5 becomes -200 and right stays -100, giving width 100 at
    // stage x 1080; top 10.25 becomes 11 and bottom 30.25 becomes 30, giving height 19.
    tap.confine({-200.5, 10.25, 100.5, 20});  // reaches -200 .. -101 and 11 .. 29
    tap.setHoldToReleaseMask(eventflag::shift | eventflag::control);
    tap.warp({10, 20});
    tap.stopConfining();
    tap.stopConfining();  // already released: no call
    EXPECT_EQ(fake->calls(), (std::vector<std::string>{"Confine 1380 50 400 300", "Confine 1080 11 100 19",
                                                       "SetHoldModifiers 5", "Warp 1290 20", "Release"}));

    // The fake's pointer is at stage x 1500, and 1500 - 1280 = 220.
    EXPECT_EQ(tap.cursorLocation(), (Point{220, 300}));
    // No signal has come yet, so these flags stem from the mask 1 | 4 in the pointer reply, the
    // same 5 that was sent for the hold keys above.
    EXPECT_EQ(tap.heldModifierFlags(), eventflag::shift | eventflag::control);
    fake->emitNumber("ModifiersChanged", 8);
    // The pointer reply would still say 5, so a change to option shows that the signal's value is
    // the one used.
    ASSERT_TRUE(pumpUntil([&] { return tap.heldModifierFlags() == eventflag::option; }));
}

// The shell shows no other program its input, but a pointer it sees outside while held (by
// whatever means it got there) reaches the engine as a move, in global space, to be brought back.
TEST_F(GnomeBackend, APointerTheShellSeesOutsideReachesTheEngine) {
    GnomeEventTap tap(*shell, *displays, log);
    std::vector<std::pair<std::uint32_t, Point>> heard;
    ASSERT_TRUE(tap.create(~std::uint64_t{0}, [&](std::uint32_t type, TapEvent& event) {
        heard.emplace_back(type, event.location);
        return TapVerdict::pass;
    }));
    tap.confine({100, 50, 400, 300});
    fake->emitPointerOutside(1900, 700);
    ASSERT_TRUE(pumpUntil([&] { return !heard.empty(); }));
    // Nothing held: nothing to bring back. Signals come in order, so the modifiers seen mean
    // the one before was handled.
    tap.stopConfining();
    fake->emitPointerOutside(1000, 10);
    fake->emitNumber("ModifiersChanged", 8);
    ASSERT_TRUE(pumpUntil([&] { return tap.heldModifierFlags() == eventflag::option; }));
    EXPECT_EQ(heard, (std::vector<std::pair<std::uint32_t, Point>>{{eventtype::mouseMoved, {620, 700}}}));
}

TEST_F(GnomeBackend, ARectangleWithoutAWholePixelReleasesInsteadOfConfining) {
    GnomeEventTap tap(*shell, *displays, log);
    // A lock has to exist first: releasing when nothing is confined makes no call, and the release
    // below could not be seen.
    tap.confine({0, 0, 100, 100});
    // The left edge rounds up to 6 and the right edge, 5.9, down to 5, so no whole column remains.
    tap.confine({5.5, 5.5, 0.4, 50});
    EXPECT_EQ(fake->calls(), (std::vector<std::string>{"Confine 1280 0 100 100", "Release"}));
    EXPECT_FALSE(tap.confinedTo());
}

TEST_F(GnomeBackend, TheWindowListIsKeptUntilTheExtensionTellsOfAChange) {
    GnomeWindowList windows(*shell, *displays, queue);
    int placeReports = 0;
    const auto watch = windows.watchPlaces([&] { ++placeReports; });

    const auto listed = windows.listWindows();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2U);
    EXPECT_EQ((*listed)[0].bounds, (Rect{100, 50, 800, 600}));
    EXPECT_EQ((*listed)[0].applicationId, "org.example.Game");
    EXPECT_EQ((*listed)[0].processId, 700);
    EXPECT_TRUE((*listed)[0].isOnScreen);
    EXPECT_EQ((*listed)[1].kind, WindowKind::dialog);
    // Stage x 10 on the left monitor is 10 - 1280 = -1270 in global space.
    EXPECT_EQ((*listed)[1].bounds, (Rect{-1270, 20, 400, 300}));
    EXPECT_TRUE(windows.readWindow(3));
    EXPECT_FALSE(windows.readWindow(99));
    // The listing and both lookups, even the one for an unknown id, were served from a single
    // reading.
    EXPECT_EQ(fake->windowReads(), 1);

    // A drag: many changes in one turn make one report and one new reading.
    fake->setWindows(R"([{"id":7,"x":1400,"y":60,"width":800,"height":600,"onScreen":true}])");
    int told = 0;
    // Counts the signals as the shell hears them, ahead of the queue, so the test knows that the
    // whole burst has arrived.
    const auto counting = shell->windowsChanged.add([&] { ++told; });
    fake->emit("WindowsChanged");
    fake->emit("WindowsChanged");
    fake->emit("WindowsChanged");
    // All three heard before the loop turns, as a burst is.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // pumpUntil() is avoided here because it also runs the queue, which would split the burst over
    // several turns.
    while (told < 3 && std::chrono::steady_clock::now() < deadline)
        client->waitAndProcess(std::chrono::milliseconds(20));
    // Without this check the next expectation would also hold if no signal had come at all.
    ASSERT_EQ(told, 3);
    EXPECT_EQ(placeReports, 0) << "told before the loop turned";
    queue.runPending();
    EXPECT_EQ(placeReports, 1);
    // Stage x 1400 becomes 120, which shows that the list was read again after the signals.
    EXPECT_EQ(windows.readWindow(7)->bounds, (Rect{120, 60, 800, 600}));
    // Three signals cost one further reading, made in answer to the report or the lookup.
    EXPECT_EQ(fake->windowReads(), 2);
}

TEST_F(GnomeBackend, AFocusChangeIsAnnouncedAtOnce) {
    GnomeWindowList windows(*shell, *displays, queue);
    NotificationDispatcher workspace;
    GnomeFrontmostApplication frontmost(*shell, windows, workspace);
    std::vector<std::string> events;
    const auto a =
        workspace.addObserver(SystemEvent::applicationActivated, [&] { events.push_back("activated"); });
    const auto d =
        workspace.addObserver(SystemEvent::applicationDeactivated, [&] { events.push_back("deactivated"); });
    // Known from the "focused" entry of the window list, before any focus signal.
    EXPECT_EQ(frontmost.frontmostApplication(), (RunningApplication{700, "org.example.Game"}));

    fake->setWindows(R"([{"id":3,"appId":"org.example.Editor","pid":300,"x":0,"y":0,"width":9,"height":9,
                          "focused":true},{"id":7,"appId":"org.example.Game","pid":700}])");
    // No WindowsChanged goes with it: the focus signal alone has to bring about the switch.
    fake->emitFocus(3);
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
    // The old application is reported as left before the new one is reported as active.
    EXPECT_EQ(events, (std::vector<std::string>{"deactivated", "activated"}));
    EXPECT_EQ(frontmost.frontmostApplication(), (RunningApplication{300, "org.example.Editor"}));
}

TEST_F(GnomeBackend, HotkeysAreBoundByKeycodeAndTheirPressesRouted) {
    GnomeHotkeyRegistrar hotkeys(*shell, log, [](std::uint32_t keyCode) {
        return keyCode == 53 ? std::optional<std::string>("Escape") : std::nullopt;
    });
    std::vector<HotkeyIdentifier> pressed;
    hotkeys.installPressHandler([&](const HotkeyPress& press) {
        pressed.push_back(press.identifier);
        return true;
    });
    const auto toggle =
        hotkeys.registerHotkey(37, 0x1000 | 0x800, {1}, HotkeyReach::exclusive);  // Ctrl+Alt+L
    const auto panic = hotkeys.registerHotkey(53, 0x1000 | 0x800 | 0x200, {3}, HotkeyReach::evenWhenTaken);
    ASSERT_EQ(toggle.status, 0);
    ASSERT_TRUE(toggle.ref && panic.ref);
    EXPECT_EQ(fake->calls(), (std::vector<std::string>{"GrabAccelerator <Control><Alt>0x2e",
                                                       "GrabAccelerator <Control><Alt><Shift>0x09"}));

    fake->emitNumber("AcceleratorActivated", static_cast<std::uint32_t>(*panic.ref));
    fake->emitNumber("AcceleratorActivated", 77);  // not ours
    ASSERT_TRUE(pumpUntil([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, (std::vector<HotkeyIdentifier>{{3}}));

    hotkeys.unregisterHotkey(*toggle.ref);
    EXPECT_EQ(fake->calls().back(), "UngrabAccelerator " + std::to_string(*toggle.ref));
    fake->refuseAccelerators();
    const auto refused = hotkeys.registerHotkey(35, 0x1000, {2}, HotkeyReach::exclusive);
    EXPECT_EQ(refused.status, hotkeyTakenStatus);
    EXPECT_FALSE(refused.ref);
}

// A combination one of GNOME's own bindings holds (Shift+Ctrl+Alt+Escape cycles the panels) is
// watched when asked for even then, named by keysym as the shell's bindings are; otherwise, or
// when no binding of the shell holds it, it is refused.
TEST_F(GnomeBackend, ACombinationTheShellBindsIsWatchedOnlyWhenAskedFor) {
    GnomeHotkeyRegistrar hotkeys(*shell, log, [](std::uint32_t keyCode) {
        return keyCode == 53 ? std::optional<std::string>("Escape") : std::nullopt;
    });
    std::vector<HotkeyIdentifier> pressed;
    hotkeys.installPressHandler([&](const HotkeyPress& press) {
        pressed.push_back(press.identifier);
        return true;
    });
    fake->refuseAccelerators(true);
    const auto exclusive = hotkeys.registerHotkey(53, 0x1000 | 0x800 | 0x200, {3}, HotkeyReach::exclusive);
    EXPECT_FALSE(exclusive.ref);
    const auto panic = hotkeys.registerHotkey(53, 0x1000 | 0x800 | 0x200, {3}, HotkeyReach::evenWhenTaken);
    EXPECT_EQ(panic.status, hotkeyTakenStatus);
    ASSERT_TRUE(panic.ref);
    EXPECT_EQ(fake->calls().back(), "WatchAccelerator <Control><Alt><Shift>Escape");
    fake->emitNumber("AcceleratorActivated", static_cast<std::uint32_t>(*panic.ref));
    ASSERT_TRUE(pumpUntil([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, (std::vector<HotkeyIdentifier>{{3}}));

    fake->refuseAccelerators(false);
    const auto nameless = hotkeys.registerHotkey(35, 0x1000, {2}, HotkeyReach::evenWhenTaken);
    EXPECT_FALSE(nameless.ref) << "a key without a name cannot be watched";
    fake->clearCalls();
    const auto unbound = hotkeys.registerHotkey(53, 0x1000, {2}, HotkeyReach::evenWhenTaken);
    EXPECT_FALSE(unbound.ref);
    EXPECT_EQ(fake->calls().back(), "WatchAccelerator <Control>Escape");
}

TEST_F(GnomeBackend, TheOverlaysGoWholeInOneCallPerTurn) {
    GnomeOverlayWindows overlays(*shell, *displays, queue);
    // The windows start out hidden; place() and draw() only prepare what show() makes part of the
    // next call.
    auto border = overlays.makeBorderWindow();
    auto left = overlays.makeShieldPanel();
    auto right = overlays.makeShieldPanel();
    border->place({-10, -10, 120, 120});
    border->draw({{1, 0, 0, 0.5}, 4, 10});
    border->show();
    left->place({-1280, 0, 1280, 800});
    left->show();
    right->place({110, 0, 1810, 1080});  // placed but hidden: not sent
    // Eight changes to three windows go out as one call. Border x -10 is sent as 1270 and the left
    // shield's -1280 as 0. The text is compared exactly, so the alphabetical order of the keys and
    // the decimal form of the numbers matter too.
    queue.runPending();
    ASSERT_EQ(fake->calls().size(), 1U);
    EXPECT_EQ(fake->calls()[0],
              R"(SetOverlays {"border":{"alpha":0.5,"blue":0.0,"green":0.0,"height":120.0,"lineWidth":4.0,)"
              R"("padding":10.0,"red":1.0,"width":120.0,"x":1270.0,"y":-10.0},"dim":null,)"
              R"("shield":[{"height":800.0,"width":1280.0,"x":0.0,"y":0.0}]})");
    queue.runPending();  // nothing changed: nothing sent
    EXPECT_EQ(fake->calls().size(), 1U);

    // Destroying a window takes it off the screen, and the three removals again share one call: an
    // absent border is null, absent shields an empty list.
    border.reset();
    left.reset();
    right.reset();
    queue.runPending();
    ASSERT_EQ(fake->calls().size(), 2U);
    EXPECT_EQ(fake->calls()[1], R"(SetOverlays {"border":null,"dim":null,"shield":[]})");
}

// An extension not yet switched on when the program starts is waited for: the pointer cannot
// be held meanwhile, for the reason given at start; asking for the permission ("Prompt me")
// asks GNOME Shell to switch it on; once it is there, hotkeys registered meanwhile are bound.
TEST_F(GnomeBackend, AnExtensionSwitchedOnLaterIsTaken) {
    fake->leave();
    const std::string absence = "Halterby's GNOME Shell extension is installed but not running";
    std::string why;
    auto later = GnomeShell::follow(client->bus(), log.main, why, std::chrono::milliseconds(300));
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->isLost());
    EXPECT_FALSE(why.empty());
    GnomeDisplays laterDisplays(*later);
    GnomePermissions permissions(*later, absence);
    GnomeHotkeyRegistrar hotkeys(*later, log, {});
    GnomeEventTap laterTap(*later, laterDisplays, log);
    EXPECT_FALSE(
        laterTap.create(~std::uint64_t{0}, [](std::uint32_t, TapEvent&) { return TapVerdict::pass; }));
    const auto engineLines = sink.messages("engine");
    ASSERT_FALSE(engineLines.empty());
    EXPECT_EQ(engineLines.back(),
              "GNOME Shell event tap refused: Halterby's Shell extension is not answering");
    EXPECT_FALSE(permissions.isAccessibilityTrusted());
    EXPECT_EQ(permissions.accessibilityRefusal(),
              (AccessibilityRefusal{AccessibilityRefusal::Kind::shellExtensionOff, absence}));
    EXPECT_TRUE(permissions.canEnablePointerHolding()) << "\"Prompt me\" is offered: it asks the Shell";
    const auto toggle = hotkeys.registerHotkey(37, 0x1000 | 0x800, {1}, HotkeyReach::exclusive);
    EXPECT_EQ(toggle.status, 0) << "taken for refused while nobody could say";
    ASSERT_TRUE(toggle.ref);

    fake->clearCalls();
    fake->serveShellExtensions();
    permissions.enablePointerHolding();
    ASSERT_TRUE(pumpUntil([&] { return permissions.isAccessibilityTrusted(); }));
    EXPECT_EQ(permissions.accessibilityRefusal(), std::nullopt);
    EXPECT_EQ(fake->calls(), (std::vector<std::string>{"EnableExtension halterby@halterby.org",
                                                       "GrabAccelerator <Control><Alt>0x2e"}));
    EXPECT_EQ(laterDisplays.screens().size(), 2U);
}

// The shell's region picker tells the drag in stage coordinates and fractions of a pixel; the
// program hears it in global space, on the pixels the pointer was on, and only for the picker
// it opened last. A picker open when the extension leaves ends with nothing.
TEST_F(GnomeBackend, TheShellsRegionPickerTellsTheDragInGlobalSpace) {
    GnomeRegionPicker picker(*shell, *displays);
    std::vector<std::optional<ShellRegionPicker::Drag>> ends;
    const auto hear = [&](std::optional<ShellRegionPicker::Drag> drag) { ends.push_back(drag); };
    ASSERT_TRUE(picker.open(hear));
    ASSERT_TRUE(picker.open(hear));  // the first replaced: its end is no news
    EXPECT_EQ(fake->calls(),
              (std::vector<std::string>{"OpenRegionPicker", "CloseRegionPicker", "OpenRegionPicker"}));
    fake->emitRegionPickerEnded(1, true, 0, 0, 500, 500);
    fake->emitRegionPickerEnded(2, true, 1700.6, 400.2, 1280.0, 99.9);
    ASSERT_TRUE(pumpUntil([&] { return !ends.empty(); }));
    EXPECT_EQ(
        ends,
        (std::vector<std::optional<ShellRegionPicker::Drag>>{ShellRegionPicker::Drag{{420, 400}, {0, 99}}}));

    ASSERT_TRUE(picker.open(hear));
    fake->emitRegionPickerEnded(3, false, 0, 0, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return ends.size() == 2; }));
    EXPECT_EQ(ends.back(), std::nullopt);

    ASSERT_TRUE(picker.open(hear));
    fake->leave();
    ASSERT_TRUE(pumpUntil([&] { return ends.size() == 3; }));
    EXPECT_EQ(ends.back(), std::nullopt);
    EXPECT_FALSE(picker.open(hear)) << "no extension, no picker";
}

// GNOME switches the extension off while the screen is locked: calls are no-ops while it is
// away, and the extension that comes back is handed the lock, the hold keys, the hotkeys and
// the overlays again, with the pointer brought inside.
TEST_F(GnomeBackend, TheExtensionLeavingAndComingBackIsHandedEverythingAgain) {
    int lost = 0;
    shell->onLost = [&] { ++lost; };
    GnomeEventTap tap(*shell, *displays, log);
    GnomeHotkeyRegistrar hotkeys(*shell, log, {});
    GnomeOverlayWindows overlays(*shell, *displays, queue);
    std::vector<HotkeyIdentifier> pressed;
    hotkeys.installPressHandler([&](const HotkeyPress& press) {
        pressed.push_back(press.identifier);
        return true;
    });
    const auto toggle = hotkeys.registerHotkey(37, 0x1000 | 0x800, {1}, HotkeyReach::exclusive);
    ASSERT_TRUE(toggle.ref);
    tap.setHoldToReleaseMask(eventflag::option);
    auto border = overlays.makeBorderWindow();
    border->place({0, 0, 100, 100});
    border->show();
    queue.runPending();

    fake->leave();
    ASSERT_TRUE(pumpUntil([&] { return lost == 1; }));
    fake->clearCalls();
    // Asked for while away: nothing reaches anyone, but it is what the lock is.
    tap.confine({10, 20, 30, 40});
    EXPECT_FALSE(tap.cursorLocation());
    EXPECT_TRUE(fake->calls().empty());
    EXPECT_TRUE(displays->screens().empty());

    fake->comeBack();
    ASSERT_TRUE(pumpUntil([&] { return !shell->isLost() && !displays->screens().empty(); }));
    queue.runPending();
    // The stand-in's pointer is at stage (1500, 300), outside the box: it is brought in.
    EXPECT_EQ(fake->calls(),
              (std::vector<std::string>{
                  "SetHoldModifiers 8", "Warp 1319 59", "Confine 1290 20 30 40",
                  "GrabAccelerator <Control><Alt>0x2e",
                  R"(SetOverlays {"border":{"alpha":1.0,"blue":0.0,"green":0.0,"height":100.0,)"
                  R"("lineWidth":0.0,"padding":0.0,"red":0.0,"width":100.0,"x":1280.0,"y":0.0},)"
                  R"("dim":null,"shield":[]})"}));
    // A press of the binding made anew is the same hotkey.
    fake->emitNumber("AcceleratorActivated", 2);
    ASSERT_TRUE(pumpUntil([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, (std::vector<HotkeyIdentifier>{{1}}));
    hotkeys.unregisterHotkey(*toggle.ref);
    EXPECT_EQ(fake->calls().back(), "UngrabAccelerator 2");
    EXPECT_EQ(lost, 1);
}

}  // namespace
}  // namespace halterby::gnome
