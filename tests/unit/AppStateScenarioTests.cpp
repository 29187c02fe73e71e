/*
 * Runs the whole application state against a simulated desktop and checks what a user would
 * notice: status text, pointer confinement, overlay, click shield, sounds, notifications, hotkeys
 * and stored settings. The base fixture opens an editor and a browser window; its launch step
 * stores settings, builds the state, bootstraps it and drains the queue. Tests then act through
 * the desktop (focus, keys, system events, monitor changes) or through the state's own operations,
 * and read the outcome from both sides. Work posted to the queue happens only when it is run, so
 * the order of acting, draining and checking matters. The parameterised fixtures derive from the
 * same base, so each case starts from a fresh desktop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"
#include "tests/support/SimDesktop.h"

using namespace halterby;
using sim::SimDesktop;
using sim::SimWindowList;

namespace {

constexpr std::uint32_t kEditor = 11;
constexpr std::uint32_t kEditorOther = 12;
constexpr std::uint32_t kBrowser = 21;
// The windows stand side by side: the editor covers x 100 to 900 and the browser 900 to 1700. They
// share an edge but no area, so the confinement rectangle alone tells which one is held.
const Rect kEditorBounds{100, 100, 800, 600};
const Rect kBrowserBounds{900, 100, 800, 600};
// Taken from the defaults so that they match what launch() registers, as long as a test does not
// change the hotkeys in its settings.
const Hotkey kToggle = Settings::defaults().toggleHotkey;
const Hotkey kPanic = Settings::defaults().panicHotkey;

// Describes a window by application and title and holds no window id. That is why a window
// reopened under another id can match the same target again.
WindowSelection editorSelection() {
    return {std::string("org.example.Editor"), "Editor", "notes.txt"};
}

Settings windowTargetSettings() {
    // Sounds and notifications are all switched on so that tests can count them; a target held
    // without one of them would otherwise go unnoticed.
    Settings s = Settings::defaults();
    s.lastTarget = {ConfinementMode::window, editorSelection(), std::nullopt, std::nullopt};
    s.soundOnLock = s.soundOnUnlock = s.notifyOnLock = s.notifyOnUnlock = true;
    return s;
}

// A profile that locks onto the browser's News window when the browser comes to the front.
Settings readingProfileSettings() {
    Settings s = Settings::defaults();
    Profile browser = Profile::makeNew();
    browser.name = "Reading";
    // The identifier and the title hint have to agree with the browser window opened in SetUp, or
    // the profile would never apply. The name reappears in the log line that announces it.
    browser.bundleIdentifier = "org.example.Browser";
    browser.mode = ConfinementMode::window;
    browser.windowTitleHint = "News";
    s.profiles = {browser};
    return s;
}

class Scenario : public testing::Test {
protected:
    // Declared before app so that it is destroyed after it: the state is built on the desktop's
    // ports and may still use them while it is torn down.
    SimDesktop desktop;
    std::unique_ptr<AppState> app;

    void SetUp() override {
        // The editor is opened last and so ends up first in the window list, in front of the
        // browser. Tests rely on that order, some by reaching for windows[0].
        desktop.openWindow({kBrowser, "Browser", "News", kBrowserBounds, 200, true}, "org.example.Browser");
        desktop.openWindow({kEditor, "Editor", "notes.txt", kEditorBounds, 100, true}, "org.example.Editor");
        desktop.frontmost.current = RunningApplication{100, "org.example.Editor"};
        // Outside both windows, below their bottom edge at y 700, so that a lock on either has to
        // pull the pointer in.
        desktop.tap.cursor = {1500, 900};
    }

    /// Starts the program with `settings` stored, as a launch would.
    void launch(const Settings& settings = Settings::defaults()) {
        // The settings go through the real encoding and the real storage key, so bootstrap() reads
        // them as it would after an earlier run. Anything that has to be in place when the program
        // starts, such as a refused tap or a taken hotkey, must be set on the desktop before this
        // call.
        const auto bytes = encodeSettings(settings);
        ASSERT_TRUE(bytes.hasValue());
        (void)desktop.userDefaults.setData(SettingsStore::storageKey, *bytes);
        // Forgets the write made just above, so that a test looking at the writes sees only those
        // the program made itself.
        desktop.userDefaults.writes.clear();
        app = std::make_unique<AppState>(desktop.ports());
        app->bootstrap();
        // Lets whatever bootstrap() has queued take effect, so that a test starts from a settled
        // state.
        desktop.queue.runPending();
    }

    [[nodiscard]] std::string status() const { return app->engagementStatus.get(); }
    [[nodiscard]] std::vector<std::string> notificationBodies() const {
        std::vector<std::string> out;
        for (const auto& n : desktop.userNotifications.added) out.push_back(n.body);
        return out;
    }
    // Delivers a Tab key press with the given modifier flags through the event tap. With command
    // held this is the application switcher's shortcut, which the program takes as a sign that the
    // user means to leave the target.
    void chord(std::uint64_t flags) {
        desktop.tap.deliver(TapEvent{eventtype::keyDown, kTabKeyCode, flags, desktop.tap.cursor});
    }
};

TEST_F(Scenario, TypicalLockFromHotkeyToStandbyAndBack) {
    launch(windowTargetSettings());
    EXPECT_EQ(status(), "Off");
    // Toggle, pick window and panic.
    ASSERT_EQ(desktop.hotkeys.active.size(), 3U);

    desktop.pressHotkey(kToggle);
    EXPECT_TRUE(app->isArmed.get());
    EXPECT_EQ(status(), "Locked: Editor — notes.txt");
    EXPECT_TRUE(app->engine.isConfining.get());
    EXPECT_EQ(app->overlayRect.get(), kEditorBounds);
    EXPECT_EQ(app->clickShieldRect.get(), kEditorBounds);
    EXPECT_EQ(app->trackedWindowID.get(), kEditor);
    EXPECT_EQ(desktop.tap.confinedTo, kEditorBounds);
    // The pointer is clamped to the last pixel inside the editor, not to its outer edge: 100 + 800
    // - 1 = 899 and 100 + 600 - 1 = 699.
    EXPECT_EQ(desktop.tap.warps.back(), (Point{899, 699}));  // the stray cursor pulled in
    EXPECT_EQ(desktop.sounds.played, std::vector<std::string>{"Tink"});
    EXPECT_EQ(notificationBodies(), std::vector<std::string>{"Cursor locked to Editor — notes.txt"});

    // A second recompute while locked neither sounds nor notifies.
    app->recomputeEngagement("inset");
    EXPECT_EQ(desktop.sounds.played.size(), 1U);

    // The shortcut alone takes the shield down, before any focus change, so that the window being
    // switched to can be clicked. The suspension then lasts until the target is in front again.
    chord(eventflag::command);
    EXPECT_TRUE(app->clickShieldSuspendedUntilTargetFocus.get());
    EXPECT_FALSE(app->clickShieldRect.get().has_value());

    desktop.activate(kBrowser);
    EXPECT_EQ(status(), "Standby (target not focused)");
    EXPECT_FALSE(app->engine.isConfining.get());
    EXPECT_FALSE(app->overlayRect.get().has_value());
    EXPECT_FALSE(app->clickShieldRect.get().has_value());
    EXPECT_FALSE(desktop.tap.confinedTo.has_value());

    // Coming back needs no new hotkey press, because the program stays armed in standby. It does
    // count as a new lock, so the sound plays a second time.
    desktop.activate(kEditor);
    EXPECT_EQ(status(), "Locked: Editor — notes.txt");
    EXPECT_FALSE(app->clickShieldSuspendedUntilTargetFocus.get());
    EXPECT_EQ(app->clickShieldRect.get(), kEditorBounds);
    EXPECT_EQ(desktop.sounds.played, (std::vector<std::string>{"Tink", "Tink"}));

    // Each decision is logged with its reason and the resulting status, which lets a test tell
    // which event caused the last one.
    const auto recomputes = desktop.logSink.messages("engine");
    EXPECT_EQ(recomputes.back(), "recompute(focus changed) -> Locked: Editor — notes.txt");

    desktop.pressHotkey(kToggle);
    EXPECT_EQ(status(), "Off");
    EXPECT_EQ(desktop.sounds.played.back(), "Pop");
    EXPECT_EQ(notificationBodies().back(), "Cursor released");
}

// The toggle hotkey pressed right after another window came to the front, before the news of it
// was taken in: the lock goes to the window now in front, not the one before.
TEST_F(Scenario, AHotkeyRightAfterAnActivationLocksTheWindowNowInFront) {
    launch();
    ASSERT_EQ(app->focusMonitor.frontmostWindowID.get(), kEditor);
    // The browser is in front; the workspace has not told of it yet.
    auto& windows = desktop.windowList.windows;
    // Swaps the first two entries, turning editor, browser into browser, editor; the front window
    // comes first in the list. No event is posted, so the focus monitor still holds the editor's
    // id.
    std::rotate(windows.begin(), windows.begin() + 1, windows.begin() + 2);
    ASSERT_EQ(windows.front().id, kBrowser);
    desktop.frontmost.current = RunningApplication{200, "org.example.Browser"};
    // The lock can reach the browser only if the hotkey's handling looks at the front window
    // afresh instead of trusting what the monitor last heard.
    desktop.pressHotkey(kToggle);
    EXPECT_EQ(desktop.tap.confinedTo, kBrowserBounds);
}

TEST_F(Scenario, SettingsChangedWhileLockedReachTheEngineOnTheNextRecompute) {
    launch(windowTargetSettings());
    app->arm();
    ASSERT_EQ(desktop.tap.confinedTo, kEditorBounds);

    // Modifying the store only changes the stored values; the engine takes them over when the
    // recompute below runs.
    app->settingsStore.modify([](Settings& s) {
        s.edgeInset = 10;
        s.holdToReleaseModifier = ModifierKey::shift;
    });
    app->recomputeEngagement("inset");
    EXPECT_EQ(app->engine.inset, 10);
    EXPECT_EQ(app->engine.holdToReleaseMask(), eventflag::shift);
    // The inset of 10 comes off every side: the origin moves from 100 to 110, the width shrinks
    // from 800 to 780 and the height from 600 to 580.
    EXPECT_EQ(desktop.tap.confinedTo, (Rect{110, 110, 780, 580}));
    desktop.tap.deliver(TapEvent{eventtype::mouseMoved, 0, 0, {1500, 900}});
    // The clamp uses the inset rectangle as well: 110 + 780 - 1 = 889 and 110 + 580 - 1 = 689.
    EXPECT_EQ(desktop.tap.warps.back(), (Point{889, 689}));
}

TEST_F(Scenario, AnotherWindowOfTheTargetAppEndsAnIntentionalSwitch) {
    // Shares the process number and the bundle identifier with the editor window, so it belongs to
    // the target's application without being the target. Only the title and the id set it apart.
    desktop.openWindow({kEditorOther, "Editor", "other.txt", {0, 0, 400, 300}, 100, true},
                       "org.example.Editor");
    launch(windowTargetSettings());
    app->arm();
    chord(eventflag::command);
    // The shield went down with the shortcut and has to stay down while the browser is in front.
    desktop.activate(kBrowser);
    EXPECT_FALSE(app->clickShieldRect.get().has_value());

    // Back in the target's application, though not its window: the shield returns.
    desktop.activate(kEditorOther);
    EXPECT_EQ(status(), "Standby (target not focused)");
    EXPECT_FALSE(app->clickShieldSuspendedUntilTargetFocus.get());
    EXPECT_EQ(app->clickShieldRect.get(), kEditorBounds);
}

struct ShieldCase {
    const char* name;
    // Either step may be empty. The test checks before calling, since calling an empty
    // std::function throws.
    std::function<void(SimDesktop&)> before;  // before arming
    std::function<void(SimDesktop&)> after;   // after arming
    std::string status;
    // The rectangle the shield should cover, or nullopt when it should be down.
    std::optional<Rect> shield;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name on failure
    // instead of the raw bytes of the struct.
    friend void PrintTo(const ShieldCase& c, std::ostream* out) { *out << c.name; }
};

// Adds the parameter through WithParamInterface because Scenario already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class ShieldTest : public Scenario, public testing::WithParamInterface<ShieldCase> {};

// The shield keeps stray clicks from taking the focus; once the focus has gone elsewhere
// anyway, it would only swallow the clicks meant for the window now in front.
TEST_P(ShieldTest, IsUpOnlyWhileTheFocusHasNotLeftByOtherMeans) {
    const ShieldCase& c = GetParam();
    // Local to this test, so the table below has to repeat the number 31 when it activates this
    // window.
    constexpr std::uint32_t kLauncher = 31;
    desktop.openWindow({kLauncher, "Launcher", "Games", {0, 0, 640, 480}, 300, true}, "org.example.Launcher");
    // Opening the launcher put it in front, so the editor is brought back before the program
    // starts. Otherwise each case would begin away from the target.
    desktop.activate(kEditor);
    launch(windowTargetSettings());
    if (c.before) c.before(desktop);
    app->arm();
    if (c.after) c.after(desktop);
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(app->clickShieldRect.get(), c.shield);
}

// What counts is whether the focus moved after arming. Armed beside the browser, the shield stays
// up over the editor; if the launcher then takes over from the browser, that is a move and the
// shield goes down, although the target was never in front. Returning to the target brings both
// lock and shield back.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShieldTest,
    testing::Values(
        // Armed while elsewhere: nothing has happened that a click could not have caused.
        ShieldCase{"armedWhileAnotherIsInFront", [](SimDesktop& d) { d.activate(kBrowser); }, nullptr,
                   "Standby (target not focused)", kEditorBounds},
        ShieldCase{"anotherWindowTookTheFocus", nullptr, [](SimDesktop& d) { d.activate(kBrowser); },
                   "Standby (target not focused)", std::nullopt},
        ShieldCase{"aThirdWindowTookItFromTheOneArmedBeside", [](SimDesktop& d) { d.activate(kBrowser); },
                   [](SimDesktop& d) { d.activate(31); }, "Standby (target not focused)", std::nullopt},
        ShieldCase{"theTargetIsBack", nullptr,
                   [](SimDesktop& d) {
                       d.activate(kBrowser);
                       d.activate(kEditor);
                   },
                   "Locked: Editor — notes.txt", kEditorBounds}),
    CaseName{});

TEST_F(Scenario, AnotherWindowOfTheTargetAppKeepsShieldButStandsBy) {
    // The newly opened window comes to the front, so the program is armed while the target's
    // application has the focus but the target window does not. The two questions therefore get
    // different answers below.
    desktop.openWindow({kEditorOther, "Editor", "other.txt", {0, 0, 400, 300}, 100, true},
                       "org.example.Editor");
    launch(windowTargetSettings());
    app->arm();
    EXPECT_FALSE(app->focusIsOnTarget());
    EXPECT_TRUE(app->targetAppIsFrontmost());
    EXPECT_EQ(status(), "Standby (target not focused)");
    EXPECT_EQ(app->clickShieldRect.get(), kEditorBounds);
}

TEST_F(Scenario, PanicStaysReleasedThroughFocusChangesUntilArmed) {
    launch(windowTargetSettings());
    app->arm();
    // The panic key outranks the armed state: until the next arm(), focus changes that would
    // normally lock again only confirm the released status.
    desktop.pressHotkey(kPanic);
    EXPECT_EQ(status(), "Released (panic key)");
    EXPECT_FALSE(app->engine.isConfining.get());
    EXPECT_EQ(notificationBodies().back(), "Panic-released");
    EXPECT_EQ(desktop.sounds.played, std::vector<std::string>{"Tink"});  // no sound for a panic

    desktop.activate(kBrowser);
    desktop.activate(kEditor);
    EXPECT_EQ(status(), "Released (panic key)");

    // Disarming after a panic leaves the flag: the next recompute still says released.
    app->disarm();
    EXPECT_EQ(status(), "Off");
    desktop.activate(kBrowser);
    EXPECT_EQ(status(), "Released (panic key)");

    // The target has to be in front before arming, or the result would be standby and would not
    // show that arming clears the panic flag.
    desktop.activate(kEditor);
    app->arm();
    EXPECT_EQ(status(), "Locked: Editor — notes.txt");
}

// The pointer is free before anybody hears that the lock ended: what listens (the tray menu
// reading every window, the bus) may take long on a busy desktop, and the panic key must not
// wait for it.
struct ReleaseCase {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*release)(AppState&);
    friend void PrintTo(const ReleaseCase& c, std::ostream* out) { *out << c.name; }
};

class ReleaseOrderTest : public Scenario, public testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseOrderTest, ThePointerIsFreeBeforeTheChangeIsAnnounced) {
    launch(windowTargetSettings());
    desktop.pressHotkey(kToggle);
    ASSERT_TRUE(desktop.tap.confinedTo.has_value());
    std::vector<bool> heldWhenTold;
    // Notes, at the moment each listener is told, whether the pointer is still confined. It is
    // generic because the observed values differ in type: two flags and a status string.
    const auto record = [&](const auto&) { heldWhenTold.push_back(desktop.tap.confinedTo.has_value()); };
    const auto armed = app->isArmed.subscribe(record);
    const auto panicked = app->isPanicReleased.subscribe(record);
    // Hides the fixture's status() for the rest of this test. Subscribing must not call back at
    // once either: the pointer is still held here, and a true would be recorded.
    const auto status = app->engagementStatus.subscribe(record);
    GetParam().release(*app);
    // Guards the count below, which would also be zero if no listener had been told at all.
    ASSERT_FALSE(heldWhenTold.empty());
    EXPECT_EQ(std::count(heldWhenTold.begin(), heldWhenTold.end(), true), 0);
    EXPECT_FALSE(desktop.tap.confinedTo.has_value());
}

INSTANTIATE_TEST_SUITE_P(Ways, ReleaseOrderTest,
                         testing::Values(ReleaseCase{"panic", [](AppState& a) { a.panicRelease(); }},
                                         ReleaseCase{"disarm", [](AppState& a) { a.disarm(); }}),
                         CaseName{});

TEST_F(Scenario, ThePanicKeyFreesThePointerBeforeTheWorkAlreadyWaitingRuns) {
    launch(windowTargetSettings());
    desktop.pressHotkey(kToggle);
    ASSERT_TRUE(desktop.tap.confinedTo.has_value());
    bool heldWhenTheWaitingWorkRan = false;
    // Queued before the key is pressed, so it runs ahead of anything the key press itself queues.
    // If the release were merely posted, this work would still find the pointer held.
    desktop.queue.post([&] { heldWhenTheWaitingWorkRan = desktop.tap.confinedTo.has_value(); });
    // Pressed on the simulated hotkeys themselves, with the queue left alone, so the next check
    // sees only what the handler does on the spot.
    desktop.hotkeys.press(kPanic.keyCode, kPanic.modifiers);
    EXPECT_FALSE(desktop.tap.confinedTo.has_value()) << "free as the key is heard";
    desktop.queue.runPending();
    EXPECT_FALSE(heldWhenTheWaitingWorkRan);
    EXPECT_TRUE(app->isPanicReleased.get());
    EXPECT_EQ(status(), "Released (panic key)");
}

struct PauseCase {
    const char* name;
    bool pauseSetting;
    // Screen lock and screen saver arrive as separate events but share one setting and one status
    // text.
    SystemEvent notification;
    std::string expectedStatus;
};

class PauseTest : public Scenario, public testing::WithParamInterface<PauseCase> {};

TEST_P(PauseTest, ScreenLockPausesOnlyWhenAsked) {
    const auto& c = GetParam();
    Settings s = windowTargetSettings();
    // Set before launching, so the choice is in the settings the program reads at start.
    s.pauseWhenScreenSaverActive = c.pauseSetting;
    launch(s);
    app->arm();
    desktop.systemWide.post(c.notification);
    desktop.queue.runPending();
    EXPECT_EQ(status(), c.expectedStatus);
    // Ties the engine to the text: the pointer is confined exactly in those cases whose expected
    // status begins with Locked.
    EXPECT_EQ(app->engine.isConfining.get(), c.expectedStatus.starts_with("Locked"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PauseTest,
                         testing::Values(PauseCase{"lockedWithSetting", true, SystemEvent::screenLocked,
                                                   "Paused (screen locked / saver)"},
                                         PauseCase{"saverWithSetting", true, SystemEvent::screenSaverStarted,
                                                   "Paused (screen locked / saver)"},
                                         PauseCase{"lockedWithoutSetting", false, SystemEvent::screenLocked,
                                                   "Locked: Editor — notes.txt"}),
                         CaseName{});

TEST_F(Scenario, UnlockingResumesTheLock) {
    launch(windowTargetSettings());
    app->arm();
    desktop.systemWide.post(SystemEvent::screenLocked);
    desktop.queue.runPending();
    // The unlock event alone brings the lock back; there is no second arm() in between.
    desktop.systemWide.post(SystemEvent::screenUnlocked);
    desktop.queue.runPending();
    EXPECT_EQ(status(), "Locked: Editor — notes.txt");
}

// The window list is a moment old when the decision is made; a window moved in between is held
// where it is, not where it was listed.
TEST_F(Scenario, AWindowMovedSinceTheListingIsHeldWhereItIsNow) {
    launch(windowTargetSettings());
    // Each listing is followed by a step of a drag.
    desktop.windowList.afterListing = [&] { desktop.windowList.windows[0].bounds->x += 10; };
    app->arm();
    // Removed before the checks so that nothing they might read moves the window further.
    desktop.windowList.afterListing = nullptr;
    EXPECT_EQ(status(), "Locked: Editor — notes.txt");
    const Rect moved = *desktop.windowList.windows[0].bounds;
    // Proves that the hook ran at least once; without a move the comparisons below would hold
    // trivially.
    ASSERT_NE(moved, kEditorBounds);
    EXPECT_EQ(desktop.tap.confinedTo, moved);
    EXPECT_EQ(app->overlayRect.get(), moved);
    EXPECT_EQ(app->clickShieldRect.get(), moved);
}

TEST_F(Scenario, ClosedWindowWaitsAndAMatchingNewWindowLocksAgain) {
    launch(windowTargetSettings());
    app->arm();
    // Closing alone is not followed by a check here. The activation that comes next gives the
    // program an occasion to decide again and find its target gone.
    desktop.closeWindow(kEditor);
    desktop.activate(kBrowser);
    EXPECT_EQ(status(), "Waiting on target…");
    EXPECT_FALSE(app->engine.isConfining.get());

    constexpr std::uint32_t kReopened = 31;
    // Differs from the closed window in id, process number and place, but has the same application
    // and title, which is what the target is matched by. The lock has to take the new bounds and
    // track the new id.
    desktop.openWindow({kReopened, "Editor", "notes.txt", {50, 60, 700, 500}, 101, true},
                       "org.example.Editor");
    desktop.activate(kReopened);
    EXPECT_EQ(status(), "Locked: Editor — notes.txt");
    EXPECT_EQ(app->trackedWindowID.get(), kReopened);
    EXPECT_EQ(desktop.tap.confinedTo, (Rect{50, 60, 700, 500}));
}

TEST_F(Scenario, DisplayTargetHoldsWhateverApplicationIsInFront) {
    desktop.displays.displays = {{7, {0, 0, 1920, 1080}, DisplayUuid{0xAB}}};
    Settings s = Settings::defaults();
    launch(s);
    ConfinementTarget target;
    target.mode = ConfinementMode::display;
    // Obtained from the service the program uses, so the target holds the identifier in the same
    // form that it is later looked up by.
    target.displayUUID = app->displayService.uuid(7);
    app->setCurrentTarget(target);
    app->arm();
    EXPECT_EQ(status(), "Locked: A specific display — Display 7");
    desktop.activate(kBrowser);
    EXPECT_EQ(status(), "Locked: A specific display — Display 7");
    EXPECT_EQ(desktop.tap.confinedTo, (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(app->clickShieldRect.get(), (Rect{0, 0, 1920, 1080}));

    // Only the list is emptied and no change is announced, hence the explicit recompute.
    desktop.displays.displays.clear();
    app->recomputeEngagement("inset");
    EXPECT_EQ(status(), "Waiting on target… — the display is not connected");
}

TEST_F(Scenario, FocusedWindowTargetWithoutFrontWindowWaits) {
    launch();
    // The default target is whichever window is active, so the editor is tracked without ever
    // being named.
    app->arm();
    EXPECT_EQ(status(), "Locked: Whichever window is active");
    EXPECT_EQ(app->focusedTrackedWindowID.get(), kEditor);
    // The list and the frontmost application are both emptied, since either one alone could still
    // point at a window. The event then makes the program look again.
    desktop.windowList.windows.clear();
    desktop.frontmost.current.reset();
    desktop.workspace.post(SystemEvent::applicationDeactivated);
    desktop.queue.runPending();
    EXPECT_EQ(status(), "Waiting on target…");
}

TEST_F(Scenario, TargetAssignmentRecomputesEvenWhenEqualButWritesNothing) {
    launch();
    const auto before = desktop.logSink.messages("engine").size();
    // Assigning an equal target still triggers one decision, at once and without the queue; the
    // store sees no difference and schedules no save.
    app->setCurrentTarget(app->currentTarget());
    EXPECT_EQ(desktop.logSink.messages("engine").size(), before + 1);
    EXPECT_EQ(desktop.logSink.messages("engine").back(), "recompute(target changed) -> Off");
    // Passes the time after which a pending save would have been written, so that an empty list
    // means none was scheduled.
    desktop.queue.advance(SettingsStore::saveDelay);
    EXPECT_TRUE(desktop.userDefaults.writes.empty());
}

TEST_F(Scenario, SettingsReadInPartAreToldOnceByANotification) {
    Json stored = windowTargetSettings();
    // A string where a number belongs makes this one field unreadable while the document remains
    // valid JSON. launch() cannot be used here, because it stores only what the encoder produces.
    stored["edgeInset"] = "5";
    (void)desktop.userDefaults.setData(SettingsStore::storageKey, stored.dump());
    app = std::make_unique<AppState>(desktop.ports());
    app->bootstrap();
    // Lets some time pass after the start, so that a repeated notification would show up in the
    // count below.
    desktop.queue.advance(Seconds{5});
    EXPECT_EQ(app->settingsStore.settings().lastTarget, windowTargetSettings().lastTarget);
    // Only this prefix of the kept file's name is compared; the test leaves the rest of the name
    // open.
    const std::string aside = "Halterby.Settings.v1.unreadable-";
    const auto bodies = notificationBodies();
    ASSERT_EQ(bodies.size(), 1U);
    EXPECT_TRUE(
        bodies[0].starts_with("Part of the settings could not be read; those settings are back to "
                              "their defaults, the rest is kept. The original file is kept at " +
                              aside))
        << bodies[0];
}

TEST_F(Scenario, AHotkeyChangedInTheStoredSettingsIsHeardWhileRunning) {
    launch();
    // Written straight into the storage, past the running program, as another process would do.
    // The store notices when its follow interval has elapsed.
    Settings edited = Settings::defaults();
    edited.toggleHotkey = Hotkey{keycode::space, carbon::controlKey};
    (void)desktop.userDefaults.setData(SettingsStore::storageKey, *encodeSettings(edited));
    desktop.queue.advance(SettingsStore::followInterval);
    desktop.pressHotkey(edited.toggleHotkey);
    EXPECT_TRUE(app->isArmed.get());
    // The former combination must have been given up. Were it still grabbed, this press would
    // toggle the lock off again and the flag would be false.
    desktop.pressHotkey(Settings::defaults().toggleHotkey);
    EXPECT_TRUE(app->isArmed.get());
}

TEST_F(Scenario, ProfileAutoApplyArmsAfterPanicAndLogsOnlyOnChange) {
    launch(readingProfileSettings());
    // Starts from the panic state to show that a matching profile clears it and arms, where an
    // ordinary focus change would leave the pointer released.
    app->panicRelease();

    desktop.activate(kBrowser);
    EXPECT_TRUE(app->isArmed.get());
    EXPECT_FALSE(app->isPanicReleased.get());
    EXPECT_EQ(app->currentTarget().mode, ConfinementMode::window);
    EXPECT_EQ(status(), "Locked: Browser — News");
    EXPECT_EQ(desktop.logSink.messages("profiles"),
              std::vector<std::string>{"Auto-applied profile 'Reading' for org.example.Browser"});
    EXPECT_EQ(app->settingsStore.settings().lastTarget, app->currentTarget());

    // Same target again: armed again after a panic, but nothing more is logged.
    app->panicRelease();
    // Going away and coming back makes the profile match a second time. It arms again, but the
    // target is equal to the current one, so the log keeps its single line.
    desktop.activate(kEditor);
    desktop.activate(kBrowser);
    EXPECT_EQ(status(), "Locked: Browser — News");
    EXPECT_EQ(desktop.logSink.messages("profiles").size(), 1U);
}

// A decision asks several questions of the window list (where the target is, whether it has
// the focus, whether its application is in front) and a profile's new target recomputes once
// more; all of them are answered from one reading of the list.
struct ListingCase {
    const char* name;
    Settings (*settings)();
    std::function<void(SimDesktop&)> before;  // what happens on the desktop first
    // Takes the state and the desktop both, because some decisions start from a direct call and
    // others from a focus change.
    std::function<void(AppState&, SimDesktop&)> decide;
    std::string expectedStatus;
    // Counts full listings only; queries of another kind are recorded in the same list and left
    // out.
    long listings;  // readings of the whole list while deciding
    friend void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.name; }
};

class ListingsPerDecisionTest : public Scenario, public testing::WithParamInterface<ListingCase> {};

TEST_P(ListingsPerDecisionTest, TheListIsReadOncePerDecision) {
    const ListingCase& c = GetParam();
    launch(c.settings());
    app->arm();
    if (c.before) c.before(desktop);
    // Cleared after the preparation and right before the decision, so that launching, arming and
    // the case's own setup do not count.
    desktop.windowList.queries.clear();
    c.decide(*app, desktop);
    EXPECT_EQ(status(), c.expectedStatus);
    const auto& queries = desktop.windowList.queries;
    EXPECT_EQ(std::count(queries.begin(), queries.end(), SimWindowList::Query::listing), c.listings);
}

// Ignores the desktop so that it fits the signature the table asks for.
void recompute(AppState& app, SimDesktop&) {
    app.recomputeEngagement("inset");
}
// The focus monitor looks at the front window once, and the decision after it reads the list once.
void activateBrowser(AppState&, SimDesktop& desktop) {
    desktop.activate(kBrowser);
}

// A direct recompute costs one listing, whether it ends locked, in standby or waiting. A focus
// change costs two, one for the monitor and one for the decision. Applying a profile also stays at
// two, although setting its target makes a second decision within the same turn.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingsPerDecisionTest,
    testing::Values(ListingCase{"lockedOnTheTarget", windowTargetSettings, nullptr, recompute,
                                "Locked: Editor — notes.txt", 1},
                    ListingCase{"standingByWhileAnotherApplicationIsInFront", windowTargetSettings,
                                [](SimDesktop& d) { d.activate(kBrowser); }, recompute,
                                "Standby (target not focused)", 1},
                    ListingCase{"standingByForAnotherWindowOfTheTargetApplication", windowTargetSettings,
                                [](SimDesktop& d) {
                                    d.openWindow(
                                        {kEditorOther, "Editor", "other.txt", {0, 0, 400, 300}, 100, true},
                                        "org.example.Editor");
                                    d.activate(kEditorOther);
                                },
                                recompute, "Standby (target not focused)", 1},
                    ListingCase{"waitingForAClosedTarget", windowTargetSettings,
                                [](SimDesktop& d) { d.closeWindow(kEditor); }, recompute,
                                "Waiting on target…", 1},
                    ListingCase{"focusLeavingTheTarget", windowTargetSettings, nullptr, activateBrowser,
                                "Standby (target not focused)", 2},
                    ListingCase{"focusChangeApplyingAProfile", readingProfileSettings, nullptr,
                                activateBrowser, "Locked: Browser — News", 2},
                    // The front window's place is read on its own, afresh.
                    ListingCase{"focusedWindowTarget", Settings::defaults, nullptr, recompute,
                                "Locked: Whichever window is active", 0}),
    CaseName{});

struct MovingTargetCase {
    const char* name;
    Settings (*settings)();
    std::function<void(SimDesktop&)> before;
    std::vector<std::pair<std::uint32_t, Rect>> moves;  // all told within one turn
    // nullopt in standby, where neither an overlay nor a confinement is up.
    std::optional<Rect> expectedOverlay;
    std::optional<Rect> expectedShield;
    // Zero means the existing confinement was left alone and not put up again with the same
    // rectangle.
    std::size_t confinements;  // barriers put up anew
    friend void PrintTo(const MovingTargetCase& c, std::ostream* out) { *out << c.name; }
};

class MovingTargetTest : public Scenario, public testing::WithParamInterface<MovingTargetCase> {};

// The window server's report of a move is followed on the next turn, not at the next focus change.
TEST_P(MovingTargetTest, TheLockFollowsItsWindow) {
    const MovingTargetCase& c = GetParam();
    launch(c.settings());
    app->arm();
    if (c.before) c.before(desktop);
    // Arming and the preparation may have confined the pointer already, so only the difference
    // from here on is compared.
    const std::size_t confinementsBefore = desktop.tap.confinements.size();
    // Each placement reports a move, but the queue is not run until all are made. The three steps
    // of the drag case must therefore lead to a single new confinement at the last position.
    for (const auto& [window, bounds] : c.moves) desktop.windowList.place(window, bounds);
    desktop.queue.runPending();
    EXPECT_EQ(app->overlayRect.get(), c.expectedOverlay);
    EXPECT_EQ(app->clickShieldRect.get(), c.expectedShield);
    // Without an overlay nothing is held, and there is no rectangle to compare the tap with.
    if (c.expectedOverlay) {
        EXPECT_EQ(desktop.tap.confinedTo, c.expectedOverlay);
    }
    EXPECT_EQ(desktop.tap.confinements.size() - confinementsBefore, c.confinements);
}

// Differs from both starting rectangles in position and size, so a lock that follows the origin
// but not the size would be caught.
const Rect kMoved{300, 200, 640, 480};

INSTANTIATE_TEST_SUITE_P(
    Cases, MovingTargetTest,
    testing::Values(
        MovingTargetCase{
            "windowTarget", windowTargetSettings, nullptr, {{kEditor, kMoved}}, kMoved, kMoved, 1},
        MovingTargetCase{
            "focusedWindowTarget", Settings::defaults, nullptr, {{kEditor, kMoved}}, kMoved, kMoved, 1},
        MovingTargetCase{
            "aDragIsFollowedOncePerTurn",
            windowTargetSettings,
            nullptr,
            {{kEditor, {110, 100, 800, 600}}, {kEditor, {120, 100, 800, 600}}, {kEditor, kMoved}},
            kMoved,
            kMoved,
            1},
        MovingTargetCase{"anotherWindowMoving",
                         windowTargetSettings,
                         nullptr,
                         {{kBrowser, kMoved}},
                         kEditorBounds,
                         kEditorBounds,
                         0},
        // In standby beside another window of its application only the shield is up, and it
        // keeps to the window.
        MovingTargetCase{"standingBy",
                         windowTargetSettings,
                         [](SimDesktop& d) {
                             d.openWindow({kEditorOther, "Editor", "other.txt", {0, 0, 400, 300}, 100, true},
                                          "org.example.Editor");
                             d.activate(kEditorOther);
                         },
                         {{kEditor, kMoved}},
                         std::nullopt,
                         kMoved,
                         0},
        MovingTargetCase{"regionTarget",
                         [] {
                             Settings s = Settings::defaults();
                             s.lastTarget.mode = ConfinementMode::rectangle;
                             // The region coincides with the editor's bounds but is a fixed
                             // rectangle. Moving the window away must leave overlay, shield and
                             // confinement where they are.
                             s.lastTarget.rectangle = SavedRect::from(kEditorBounds, std::nullopt);
                             return s;
                         },
                         nullptr,
                         {{kEditor, kMoved}},
                         kEditorBounds,
                         kEditorBounds,
                         0}),
    CaseName{});

TEST_F(Scenario, RegionTargetTakesTheDisplayHoldingMoreOfIt) {
    // Screens and displays are set separately and have to describe the same two monitors side by
    // side, split at x 1920.
    desktop.screens.setLayout("1920x1080+0+0,1920x1080+1920+0");
    desktop.displays.displays = {{1, {0, 0, 1920, 1080}, DisplayUuid{0x01}},
                                 {2, {1920, 0, 1920, 1080}, DisplayUuid{0x02}}};
    launch();
    // Of the 400 pixels across, 120 lie on the first display (1800 to 1920) and 280 on the second
    // (1920 to 2200), so the second one's identifier is stored. The negative width comes back as
    // 400.
    app->setRectangleTarget({1800, 200, -400, 300});  // drawn right to left: 1800..2200
    const auto& rect = app->currentTarget().rectangle;
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->rect(), (Rect{1800, 200, 400, 300}));
    EXPECT_EQ(rect->displayUUID, app->displayService.uuid(2));
    EXPECT_EQ(app->currentTarget().mode, ConfinementMode::rectangle);

    app->arm();
    EXPECT_EQ(status(), "Locked: Region 400×300 at (1800, 200)");
}

TEST_F(Scenario, WithoutTheTapNothingIsHeld) {
    // Set before launching, because the program tries to install the tap while it starts.
    desktop.tap.refuseCreation = true;
    launch(windowTargetSettings());
    app->arm();
    EXPECT_EQ(status(), "Engine not running — Accessibility required");
    EXPECT_EQ(app->engine.lastError().has_value(), true);

    // Access arrives later: the retry installs the tap and recomputes.
    desktop.tap.refuseCreation = false;
    // The retry hangs on the access changing from refused to granted. One refresh has to see it
    // refused before the next can notice that it has arrived.
    desktop.permissions.accessibility = false;
    app->permissions.refresh();
    desktop.permissions.accessibility = true;
    app->permissions.refresh();
    EXPECT_EQ(status(), "Locked: Editor — notes.txt");
    const auto engineLog = desktop.logSink.messages("engine");
    EXPECT_NE(std::find(engineLog.begin(), engineLog.end(), "Event tap install retry: success"),
              engineLog.end());
}

// A session with nothing to report (no window in front, no tap) still says at once why
// nothing is held, rather than waiting for the first focus change.
TEST_F(Scenario, WithoutTheTapTheStatusSaysSoFromTheStart) {
    desktop.tap.refuseCreation = true;
    desktop.closeWindow(kBrowser);
    desktop.closeWindow(kEditor);
    desktop.frontmost.current = std::nullopt;
    // Nothing is armed here, yet the status is not Off: the absent tap is reported first.
    launch();
    EXPECT_EQ(status(), "Engine not running — Accessibility required");
}

TEST_F(Scenario, PickWindowHotkeyAsksForThePicker) {
    launch();
    int pickerRequests = 0;
    // The hotkey does not open the picker itself but sends a notification for others to act on, so
    // counting the notifications is all there is to check.
    auto observer =
        desktop.appNotifications.addObserver(AppNotification::openWindowPicker, [&] { ++pickerRequests; });
    desktop.pressHotkey(Settings::defaults().pickWindowHotkey);
    EXPECT_EQ(pickerRequests, 1);
}

struct TakenHotkeyCase {
    const char* name;
    // Combinations another program is taken to hold already. They are entered before launching,
    // since the registration happens at start.
    std::vector<Hotkey> takenByOthers;
    std::int32_t refuseStatus;  // every registration refused with this, when not 0
    // Compared in order as well as in content: the toggle's message comes before the one for
    // picking a window.
    std::vector<std::string> expectedBodies;
};

class TakenHotkeyTest : public Scenario, public testing::WithParamInterface<TakenHotkeyCase> {};

TEST_P(TakenHotkeyTest, TheUserIsToldOncePerStart) {
    for (const Hotkey& taken : GetParam().takenByOthers) {
        desktop.hotkeys.takenByOthers.emplace_back(taken.keyCode, taken.modifiers);
    }
    desktop.hotkeys.refuseStatus = GetParam().refuseStatus;
    launch();
    EXPECT_EQ(notificationBodies(), GetParam().expectedBodies);
    for (const auto& notification : desktop.userNotifications.added)
        EXPECT_EQ(notification.title, "Halterby");

    // Every change in the hotkey settings wires all three again.
    app->wireHotkeys();
    app->wireHotkeys();
    EXPECT_EQ(notificationBodies(), GetParam().expectedBodies);
}

// The panic key is worded differently from the other two because it keeps working when another
// program holds it, while those become unusable. A failure that hits every registration leads to
// no notification at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, TakenHotkeyTest,
    testing::Values(
        TakenHotkeyCase{"nothingTaken", {}, 0, {}},
        TakenHotkeyCase{"panicTaken",
                        {kPanic},
                        0,
                        {"Ctrl+Alt+Shift+Esc is used by another program; Halterby still sees it, but it also "
                         "reaches that program"}},
        TakenHotkeyCase{"toggleAndPickTaken",
                        {kToggle, Settings::defaults().pickWindowHotkey},
                        0,
                        {"Ctrl+Alt+L is unavailable because another program uses it; you can choose another "
                         "combination to lock and release the pointer in the settings",
                         "Ctrl+Alt+P is unavailable because another program uses it; you can choose another "
                         "combination to pick a window in the settings"}},
        // Without an X server nothing another combination would fix: the log says why.
        TakenHotkeyCase{"noHotkeysAtAll", {}, -1, {}}),
    CaseName{});

TEST_F(Scenario, APanicKeyTakenByAnotherProgramStillReleases) {
    desktop.hotkeys.takenByOthers.emplace_back(kPanic.keyCode, kPanic.modifiers);
    Settings s = windowTargetSettings();
    // Begins locked without any key press, so that the panic key is the only hotkey involved.
    s.autoStartConfinementOnLaunch = true;
    launch(s);
    ASSERT_EQ(status(), "Locked: Editor — notes.txt");
    desktop.pressHotkey(kPanic);
    EXPECT_EQ(status(), "Released (panic key)");
}

TEST_F(Scenario, ANewlyChosenTakenCombinationIsToldToo) {
    const Hotkey otherToggle{keycode::space, carbon::controlKey};
    // Both combinations are taken from the start. The first is reported at launch, the second once
    // it is chosen, and going back to the first adds nothing, so the count goes 1, 2, 2.
    desktop.hotkeys.takenByOthers = {{kToggle.keyCode, kToggle.modifiers},
                                     {otherToggle.keyCode, otherToggle.modifiers}};
    launch();
    ASSERT_EQ(notificationBodies().size(), 1U);
    app->settingsStore.modify([&](Settings& s) { s.toggleHotkey = otherToggle; });
    app->wireHotkeys();
    ASSERT_EQ(notificationBodies().size(), 2U);
    EXPECT_EQ(
        notificationBodies()[1],
        "Ctrl+Space is unavailable because another program uses it; you can choose another combination to "
        "lock and release the pointer in the settings");
    // Back to the first: the user heard of it already.
    app->settingsStore.modify([&](Settings& s) { s.toggleHotkey = kToggle; });
    app->wireHotkeys();
    EXPECT_EQ(notificationBodies().size(), 2U);
}

TEST_F(Scenario, ArmsOnLaunchWhenAsked) {
    Settings s = windowTargetSettings();
    s.autoStartConfinementOnLaunch = true;
    launch(s);
    EXPECT_EQ(status(), "Locked: Editor — notes.txt");
}

struct RegionCase {
    std::string name;
    Rect drawn;
    AppState::RegionChoice choice;
};

class RegionChoiceTest : public Scenario, public testing::WithParamInterface<RegionCase> {};

// A drawn region becomes the target and arms, unless it is a click or nobody could see it.
TEST_P(RegionChoiceTest, DecidesAsTheRegionPickerDoes) {
    launch();
    // Kept for the refused cases, which must leave the previous target untouched and the program
    // disarmed.
    const ConfinementTarget before = app->currentTarget();
    EXPECT_EQ(app->chooseRegion(GetParam().drawn), GetParam().choice);
    // Choosing a region arms in the same step; there is no separate arm() call here.
    if (GetParam().choice == AppState::RegionChoice::chosen) {
        EXPECT_EQ(app->currentTarget().mode, ConfinementMode::rectangle);
        EXPECT_EQ(app->currentTarget().rectangle->rect(), GetParam().drawn);
        EXPECT_TRUE(app->isArmed.get());
    } else {
        EXPECT_EQ(app->currentTarget(), before);
        EXPECT_FALSE(app->isArmed.get());
    }
}

// Each side must measure at least 16, and 15.9 in one direction is enough to be refused. The
// region from (-50, -50) measuring 60 by 60 reaches only to (10, 10), yet the small visible corner
// is accepted. Merely starting at x 1920 counts as off screen.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionChoiceTest,
    testing::Values(RegionCase{"smallestAccepted", {0, 0, 16, 16}, AppState::RegionChoice::chosen},
                    RegionCase{"narrower", {0, 0, 15.9, 300}, AppState::RegionChoice::tooSmall},
                    RegionCase{"lower", {0, 0, 300, 15.9}, AppState::RegionChoice::tooSmall},
                    RegionCase{"partlyOnScreen", {-50, -50, 60, 60}, AppState::RegionChoice::chosen},
                    RegionCase{"rightOfTheScreen", {1920, 0, 100, 100}, AppState::RegionChoice::offScreen},
                    RegionCase{"farAway", {40000, 40000, 100, 100}, AppState::RegionChoice::offScreen}),
    CaseName{});

// A monitor above the primary lies at negative global y; a region drawn there is on screen.
TEST_F(Scenario, ARegionOnAMonitorAboveThePrimaryIsChosen) {
    // The primary is listed first and sits at y 1080 in the root window. Measured from its corner,
    // the upper monitor covers y -1080 to 0, so a region from -900 to -600 is visible, while one
    // starting at 1200 lies below the primary's bottom edge at 1080.
    desktop.screens.setLayout("1920x1080+0+1080,1920x1080+0+0");
    launch();
    EXPECT_EQ(app->chooseRegion({100, -900, 400, 300}), AppState::RegionChoice::chosen);
    EXPECT_EQ(app->currentTarget().rectangle->rect(), (Rect{100, -900, 400, 300}));
    EXPECT_EQ(app->chooseRegion({100, 1200, 400, 300}), AppState::RegionChoice::offScreen);
}

}  // namespace

// Monitors as the X server lays them out: root-window rectangles, the primary first.
struct Monitor {
    std::uint32_t id;
    Rect root;
    std::string ownName;
};
const Monitor kLeft{1, {0, 0, 1920, 1080}, "LEFT"};
const Monitor kRight{2, {1920, 0, 1920, 1080}, "RIGHT"};
// Carries the same id and name as kRight, so that swapping one for the other reads as a resolution
// change and not as a different monitor.
const Monitor kRightSmall{2, {1920, 0, 1280, 720}, "RIGHT"};

// Sets the screens and the displays alike (no UUIDs: a display's UUID is its decimal id) and
// tells of the change, as the server would after xrandr.
void setMonitors(SimDesktop& desktop, const std::vector<Monitor>& monitors, bool tell = true) {
    // Global space has its zero at the first monitor's corner. An empty list has no first monitor,
    // so the origin falls back to a default point.
    const Point origin = monitors.empty() ? Point{} : monitors.front().root.origin();
    std::vector<ScreenInfo> screens;
    desktop.displays.displays.clear();
    for (const Monitor& m : monitors) {
        // Moves the rectangle from root to global coordinates. With the right monitor listed
        // first, the origin is (1920, 0) and the left one comes out at x 0 - 1920 = -1920.
        const Rect global{m.root.x - origin.x, m.root.y - origin.y, m.root.width, m.root.height};
        // The output name, such as SIM-2, and the monitor's own name, such as RIGHT, are kept
        // apart because a display can be chosen by either.
        screens.push_back({global, m.id, "SIM-" + std::to_string(m.id), m.ownName});
        desktop.displays.displays.push_back({m.id, global, std::nullopt});
    }
    desktop.screens.setScreens(std::move(screens));
    // Skipped when the monitors are laid out before the program starts, as then there is no change
    // to announce.
    if (tell) desktop.displays.tellChanged();
    desktop.queue.runPending();
}

struct MonitorStep {
    std::vector<Monitor> monitors;
    std::string status;
    std::optional<Rect> confinedTo;  // global space; nullopt: nothing held
};

struct MonitorChangeCase {
    const char* name;
    std::function<void(AppState&)> choose;  // the user's choice, with both monitors present
    std::vector<MonitorStep> steps;
    friend void PrintTo(const MonitorChangeCase& c, std::ostream* out) { *out << c.name; }
};

class MonitorChangeTest : public Scenario, public testing::WithParamInterface<MonitorChangeCase> {};

// Display and region locks stay on the monitor and the pixels the user chose, whatever the
// monitors do, and never hold what no monitor shows.
TEST_P(MonitorChangeTest, TheLockIsDecidedAgain) {
    const MonitorChangeCase& c = GetParam();
    // Both monitors are present before the launch, so the user's choice is made against the full
    // layout and the steps begin from there.
    setMonitors(desktop, {kLeft, kRight}, false);
    launch();
    c.choose(*app);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        // Adds the step's index to any failure below, since several steps of one case share the
        // same checks.
        SCOPED_TRACE("step " + std::to_string(i));
        const MonitorStep& step = c.steps[i];
        setMonitors(desktop, step.monitors);
        EXPECT_EQ(status(), step.status);
        EXPECT_EQ(app->engine.isConfining.get(), step.confinedTo.has_value());
        if (step.confinedTo) {
            EXPECT_EQ(desktop.tap.confinedTo, step.confinedTo);
            EXPECT_EQ(app->overlayRect.get(), step.confinedTo);
        }
    }
}

void chooseRightDisplay(AppState& app) {
    // This identifier is the display's decimal id, because the simulated displays have no UUID.
    // Choosing a display only sets the target, so arming is a separate call, unlike with a region.
    ASSERT_EQ(app.chooseDisplay("2"), AppState::DisplayChoice::chosen);
    app.arm();
}
void chooseLeftDisplay(AppState& app) {
    ASSERT_EQ(app.chooseDisplay("1"), AppState::DisplayChoice::chosen);
    app.arm();
}
void drawOnTheRight(AppState& app) {
    // Lies 200 pixels into the right monitor, which starts at x 1920. This one call also arms.
    ASSERT_EQ(app.chooseRegion({2120, 200, 400, 300}), AppState::RegionChoice::chosen);
}
void drawOnTheLeft(AppState& app) {
    ASSERT_EQ(app.chooseRegion({200, 200, 400, 300}), AppState::RegionChoice::chosen);
}

// A region belongs to its monitor, not to its coordinates. When the right monitor becomes primary,
// the left one's region moves from x 200 to 200 - 1920 = -1720 and later back. When only the right
// monitor is left, its own corner becomes zero, so (200, 200) would lie on it, yet the program
// waits, because the region was drawn on the other one.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorChangeTest,
    testing::Values(
        MonitorChangeCase{
            "displayGoneAndBack",
            chooseRightDisplay,
            {{{kLeft}, "Waiting on target… — the display is not connected", std::nullopt},
             {{kLeft, kRight}, "Locked: A specific display — SIM-2", Rect{1920, 0, 1920, 1080}}}},
        // A game switching resolution.
        MonitorChangeCase{
            "displayResized",
            chooseRightDisplay,
            {{{kLeft, kRightSmall}, "Locked: A specific display — SIM-2", Rect{1920, 0, 1280, 720}},
             {{kLeft, kRight}, "Locked: A specific display — SIM-2", Rect{1920, 0, 1920, 1080}}}},
        // Global space starts at the primary monitor's corner: the left one now lies at -1920.
        MonitorChangeCase{
            "displayWhenAnotherBecomesPrimary",
            chooseLeftDisplay,
            {{{kRight, kLeft}, "Locked: A specific display — SIM-1", Rect{-1920, 0, 1920, 1080}}}},
        MonitorChangeCase{
            "regionMonitorGoneAndBack",
            drawOnTheRight,
            {{{kLeft}, "Waiting on target… — the region's monitor is not connected", std::nullopt},
             {{kLeft, kRight}, "Locked: Region 400×300 at (2120, 200)", Rect{2120, 200, 400, 300}}}},
        MonitorChangeCase{
            "regionWhenAnotherBecomesPrimary",
            drawOnTheLeft,
            {{{kRight, kLeft}, "Locked: Region 400×300 at (-1720, 200)", Rect{-1720, 200, 400, 300}},
             {{kLeft, kRight}, "Locked: Region 400×300 at (200, 200)", Rect{200, 200, 400, 300}}}},
        // The right one is all that is left, and so the primary.
        MonitorChangeCase{
            "regionMonitorRemovedLeavingAnother",
            drawOnTheLeft,
            {{{kRight}, "Waiting on target… — the region's monitor is not connected", std::nullopt}}},
        // Only the part a monitor still shows is held.
        MonitorChangeCase{
            "regionPartlyOffItsShrunkMonitor",
            [](AppState& app) {
                // The region runs from x 3000 to 3600. On the shrunk monitor, which ends at 1920 +
                // 1280 = 3200, only 200 pixels remain and are held, while the status still names
                // the full 600×300. At a width of 800 the monitor ends at 2720, nothing of the
                // region is visible, and the lock waits.
                ASSERT_EQ(app.chooseRegion({3000, 100, 600, 300}), AppState::RegionChoice::chosen);
            },
            {{{kLeft, kRightSmall}, "Locked: Region 600×300 at (3000, 100)", Rect{3000, 100, 200, 300}},
             {{kLeft, {2, {1920, 0, 800, 600}, "RIGHT"}},
              "Waiting on target… — no monitor shows the region",
              std::nullopt}}}),
    CaseName{});

// A region saved before its display's place was kept, lying where no monitor is now, is not
// held at start.
TEST_F(Scenario, ASavedRegionNoMonitorShowsWaitsAtStart) {
    // The only monitor ends at x 1920 and the saved region starts at 2120, so no part of it can be
    // shown.
    setMonitors(desktop, {kLeft}, false);
    Settings s = Settings::defaults();
    s.lastTarget.mode = ConfinementMode::rectangle;
    // Built by hand with a display identifier but without that display's place. The status is
    // therefore that no monitor shows the region, not that the region's monitor is gone.
    s.lastTarget.rectangle = SavedRect{2120, 200, 400, 300, std::string("2")};
    s.autoStartConfinementOnLaunch = true;
    launch(s);
    EXPECT_EQ(status(), "Waiting on target… — no monitor shows the region");
    EXPECT_FALSE(app->engine.isConfining.get());
}

// A monitor the user named (xrandr --setmonitor LEFT …) is found by that name as well as by
// the name of its output.
TEST_F(Scenario, ADisplayIsChosenByTheMonitorsOwnName) {
    setMonitors(desktop, {kLeft, kRight}, false);
    launch();
    // Whichever name is used, the target stores the display's identifier, here its decimal id, so
    // both ways of naming lead to the same kind of target.
    EXPECT_EQ(app->chooseDisplay("RIGHT"), AppState::DisplayChoice::chosen);
    EXPECT_EQ(app->currentTarget().displayUUID, std::optional<std::string>("2"));
    EXPECT_EQ(app->chooseDisplay("SIM-1"), AppState::DisplayChoice::chosen);
    EXPECT_EQ(app->currentTarget().displayUUID, std::optional<std::string>("1"));
    EXPECT_EQ(app->chooseDisplay("MIDDLE"), AppState::DisplayChoice::unknown);
}

// A small game window is an application's window like any other; a helper in front is not, and
// the status says so rather than waiting without a word.
TEST_F(Scenario, TheActiveWindowIsLockedWhateverItsSizeAndARefusalIsExplained) {
    desktop.closeWindow(kEditor);
    desktop.closeWindow(kBrowser);
    constexpr std::uint32_t kMines = 41;
    constexpr std::uint32_t kPalette = 42;
    // Narrower than the 200 named in the refusal text further down. It is still accepted, as that
    // limit applies to helper windows and not to an ordinary one.
    const Rect minesBounds{300, 200, 154, 201};
    desktop.openWindow({kMines, "winemine.exe", "WineMine", minesBounds, 500, true}, "winemine.exe");
    desktop.activate(kMines);
    launch();
    app->arm();
    EXPECT_EQ(status(), "Locked: Whichever window is active");
    EXPECT_EQ(desktop.tap.confinedTo, minesBounds);

    desktop.closeWindow(kMines);
    // The last value marks it as a utility window. Together with its size of 120 by 90 this makes
    // it a helper that is not locked, and the status gives the reason.
    desktop.openWindow({kPalette, "Paint", "", {0, 0, 120, 90}, 600, true, {}, WindowKind::utility},
                       "org.example.Paint");
    desktop.activate(kPalette);
    EXPECT_EQ(status(), "Waiting on target… — the window in front is a helper window smaller than 200×150");
    EXPECT_FALSE(app->engine.isConfining.get());
}

// The settings the program acts on at once: each operation stores the value and the lock takes
// it before the call returns, not at the next focus change.
struct SettingNowCase {
    std::string name;
    std::function<void(AppState&)> change;
    // Sees both sides, the stored settings and the desktop, so that a value that was saved but not
    // applied would be caught.
    std::function<void(const Settings&, const SimDesktop&)> check;
    std::string recompute;  // the decision the change makes, as the log gives it
};

class SettingNowTest : public Scenario, public testing::WithParamInterface<SettingNowCase> {};

TEST_P(SettingNowTest, IsStoredAndTakenByTheLockAtOnce) {
    launch(windowTargetSettings());
    app->arm();
    ASSERT_EQ(desktop.tap.confinedTo, kEditorBounds);
    // The queue is not run between the change and the checks, so whatever they find was done
    // within the call itself.
    GetParam().change(*app);
    GetParam().check(app->settingsStore.settings(), desktop);
    // The value is in the store, but writing it out is still pending at this point; only the lock
    // reacts immediately.
    EXPECT_TRUE(app->settingsStore.hasPendingSave());
    EXPECT_EQ(desktop.logSink.messages("engine").back(),
              "recompute(" + GetParam().recompute + ") -> Locked: Editor — notes.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingNowTest,
    testing::Values(SettingNowCase{"edgeInset", [](AppState& a) { a.setEdgeInset(10); },
                                   [](const Settings& s, const SimDesktop& d) {
                                       EXPECT_EQ(s.edgeInset, 10);
                                       // An inset of 10 on each side of the 800 by 600 editor at
                                       // (100, 100).
                                       EXPECT_EQ(d.tap.confinedTo, (Rect{110, 110, 780, 580}));
                                   },
                                   "inset"},
                    SettingNowCase{"holdToReleaseModifier",
                                   [](AppState& a) { a.setHoldToReleaseModifier(ModifierKey::shift); },
                                   [](const Settings& s, const SimDesktop& d) {
                                       EXPECT_EQ(s.holdToReleaseModifier, ModifierKey::shift);
                                       // The tap holds the modifier as an event flag mask, so the
                                       // stored key is converted before comparing.
                                       EXPECT_EQ(d.tap.holdToReleaseMask, eventFlagMask(ModifierKey::shift));
                                   },
                                   "hold-to-release modifier"}),
    CaseName{});

/// The combinations registered now, by role number (1 toggle, 2 pick window, 3 panic).
std::map<std::uint32_t, Hotkey> registeredHotkeys(const SimDesktop& desktop) {
    // Keyed by role so that the comparison does not depend on the order of registration. A role
    // without a grab simply has no entry.
    std::map<std::uint32_t, Hotkey> byRole;
    for (const auto& [ref, entry] : desktop.hotkeys.active)
        byRole[entry.identifier.id] = Hotkey{entry.keyCode, entry.modifiers};
    return byRole;
}

// Not one of the three default combinations, so finding it registered shows that a change went
// through.
const Hotkey kCtrlSpace{keycode::space, carbon::controlKey};

struct SetHotkeyCase {
    std::string name;
    HotkeyManager::Role role;
    Hotkey hotkey;
    bool isTakenByAnother;
    // A role left out of this map must not be grabbed, be it because it was refused or because its
    // combination is empty.
    std::map<std::uint32_t, Hotkey> expectedRegistered;
    std::vector<std::string> expectedBodies;
};

class SetHotkeyTest : public Scenario, public testing::WithParamInterface<SetHotkeyCase> {};

// A new combination replaces the old one in the grabs at once; one another program holds is
// stored all the same and the refusal told, beside the row and to the user.
TEST_P(SetHotkeyTest, RegistersTheThreeAgainAndReportsAClash) {
    const SetHotkeyCase& c = GetParam();
    // Entered before launching, though it is free of consequence until setHotkey() asks for the
    // combination.
    if (c.isTakenByAnother) desktop.hotkeys.takenByOthers.emplace_back(c.hotkey.keyCode, c.hotkey.modifiers);
    launch();
    app->setHotkey(c.role, c.hotkey);
    EXPECT_EQ(app->hotkey(c.role), c.hotkey);
    EXPECT_EQ(registeredHotkeys(desktop), c.expectedRegistered);
    // The refusal is kept per role as well as sent as a notification, so a view can show it beside
    // the setting it concerns.
    EXPECT_EQ(app->hotkeyManager.refusals.get().contains(c.role), c.isTakenByAnother);
    EXPECT_EQ(notificationBodies(), c.expectedBodies);
}

// Only one role changes per case and the other two must stay registered. A refused combination
// leaves role 1 without a grab although the setting holds it. An empty combination removes the
// grab of role 2 without counting as a refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetHotkeyTest,
    testing::Values(
        SetHotkeyCase{"aFreeCombination",
                      HotkeyManager::Role::toggle,
                      kCtrlSpace,
                      false,
                      {{1, kCtrlSpace}, {2, Settings::defaults().pickWindowHotkey}, {3, kPanic}},
                      {}},
        SetHotkeyCase{"aCombinationAnotherProgramHolds",
                      HotkeyManager::Role::toggle,
                      kCtrlSpace,
                      true,
                      {{2, Settings::defaults().pickWindowHotkey}, {3, kPanic}},
                      {"Ctrl+Space is unavailable because another program uses it; you can choose another "
                       "combination to lock and release the pointer in the settings"}},
        SetHotkeyCase{
            "none", HotkeyManager::Role::pickWindow, Hotkey{}, false, {{1, kToggle}, {3, kPanic}}, {}}),
    CaseName{});

// While a combination is being recorded no hotkey is grabbed, whatever changes meanwhile: one
// stored here, one cleared, or one another instance wrote to the settings file.
TEST_F(Scenario, SuspendedHotkeysStayUngrabbedUntilResumed) {
    const Hotkey kPick = Settings::defaults().pickWindowHotkey;
    // Makes the pick window hotkey a refused one from the start. That gives two grabs instead of
    // three and a refusal that clearing the combination later has to remove.
    desktop.hotkeys.takenByOthers.emplace_back(kPick.keyCode, kPick.modifiers);
    launch(windowTargetSettings());
    ASSERT_EQ(registeredHotkeys(desktop).size(), 2U);
    ASSERT_TRUE(app->hotkeyManager.refusals.get().contains(HotkeyManager::Role::pickWindow));
    app->suspendHotkeys();
    EXPECT_TRUE(app->areHotkeysSuspended());
    EXPECT_TRUE(desktop.hotkeys.active.empty()) << "the panic key too";

    // One role gets a new combination and another is cleared while suspended. Both are stored, and
    // neither may lead to a grab before resuming.
    app->setHotkey(HotkeyManager::Role::toggle, kCtrlSpace);
    app->setHotkey(HotkeyManager::Role::pickWindow, Hotkey{});
    EXPECT_TRUE(desktop.hotkeys.active.empty());
    EXPECT_FALSE(app->hotkeyManager.refusals.get().contains(HotkeyManager::Role::pickWindow))
        << "a cleared combination is no longer refused";
    // Starts from the current settings, so the only thing that differs in the file is the panic
    // key. Written past the store and then picked up by it, this stands for a change made by
    // another instance.
    Settings outside = app->settingsStore.settings();
    outside.panicHotkey = Hotkey{keycode::escape, carbon::controlKey | carbon::shiftKey};
    const auto bytes = encodeSettings(outside);
    ASSERT_TRUE(bytes.hasValue());
    (void)desktop.userDefaults.setData(SettingsStore::storageKey, *bytes);
    app->settingsStore.followChanges();
    ASSERT_EQ(app->settingsStore.settings().panicHotkey, outside.panicHotkey);
    EXPECT_TRUE(desktop.hotkeys.active.empty()) << "a change on disk must not grab mid-recording";

    app->resumeHotkeys();
    EXPECT_FALSE(app->areHotkeysSuspended());
    // Resuming registers what the settings hold now: the new toggle and the new panic key. The
    // pick window role is empty by this time and gets no entry.
    EXPECT_EQ(registeredHotkeys(desktop),
              (std::map<std::uint32_t, Hotkey>{{1, kCtrlSpace}, {3, outside.panicHotkey}}));
    desktop.pressHotkey(kCtrlSpace);
    EXPECT_TRUE(app->isArmed.get()) << "the handlers are back with the grabs";
    app->resumeHotkeys();
    EXPECT_EQ(registeredHotkeys(desktop).size(), 2U) << "resuming twice changes nothing";
}

// The end of the program lets go of everything and keeps every change; nothing a view does on
// its way out (giving back hotkeys it suspended, locking) grabs or confines again.
TEST_F(Scenario, ShutdownWritesPendingSettingsReleasesAndStaysDown) {
    launch(windowTargetSettings());
    app->arm();
    ASSERT_EQ(desktop.tap.confinedTo, kEditorBounds);
    // Leaves the hotkeys suspended and, with the next line, a save pending, so the shutdown meets
    // both at once and the later resume has something to give back.
    app->suspendHotkeys();
    app->setEdgeInset(7);
    ASSERT_TRUE(app->settingsStore.hasPendingSave());

    app->shutdown();
    EXPECT_TRUE(app->isShutDown());
    EXPECT_EQ(status(), "Off");
    EXPECT_FALSE(app->isArmed.get());
    // The event tap itself is removed, not just the confinement lifted.
    EXPECT_FALSE(desktop.tap.exists);
    EXPECT_FALSE(desktop.tap.confinedTo.has_value());
    EXPECT_TRUE(desktop.hotkeys.active.empty());
    EXPECT_FALSE(app->settingsStore.hasPendingSave());
    // Decoded from the stored bytes and not asked of the store, which would know the value even if
    // it had never been written.
    const auto stored =
        decodeSettings(desktop.userDefaults.values.at(std::string(SettingsStore::storageKey)));
    ASSERT_TRUE(stored.hasValue());
    EXPECT_EQ(stored->edgeInset, 7);

    const auto writes = desktop.userDefaults.writes.size();
    // Each of these calls would normally grab the hotkeys or confine the pointer. After the
    // shutdown they must do nothing, and the queue is run as well to catch anything they might
    // have posted.
    app->resumeHotkeys();
    app->wireHotkeys();
    app->arm();
    desktop.queue.runPending();
    EXPECT_TRUE(desktop.hotkeys.active.empty());
    EXPECT_FALSE(desktop.tap.confinedTo.has_value());
    // A second shutdown is allowed and must not write the settings again, so the number of writes
    // stays the same.
    app->shutdown();
    EXPECT_EQ(desktop.userDefaults.writes.size(), writes) << "its steps run once";
}
