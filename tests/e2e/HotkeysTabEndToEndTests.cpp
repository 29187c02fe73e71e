// A hotkey recorded in the real program's Hotkeys tab with the keyboard alone (XTest key
// presses): the new combination locks, the old one is free, and the choice is in the settings
// file after the program ends.

#include <csignal>

#include "tests/e2e/EndToEnd.h"

namespace halterby::e2e {
namespace {

class HotkeysTabEndToEnd : public EndToEnd {
protected:
    /// The main window: the visible window titled "Halterby" at least as wide as its minimum
    /// (a tray icon's window may carry the program's name too); 0 while there is none.
    std::uint32_t mainWindow() {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(
            ::popen("xdotool search --onlyvisible --name '^Halterby$' 2>/dev/null", "r"), ::pclose);
        if (!pipe) return 0;
        unsigned long id = 0;
        while (std::fscanf(pipe.get(), "%lu", &id) == 1) {
            if (clientRect(static_cast<std::uint32_t>(id)).width >= 700)
                return static_cast<std::uint32_t>(id);
        }
        return 0;
    }
};

TEST_F(HotkeysTabEndToEnd, ARecordedToggleHotkeyReplacesTheOldOne) {
    Settings settings = Settings::defaults();
    settings.hasCompletedOnboarding = true;
    writeSettings(settings);
    // Started by hand, not at login: the main window is presented, on Home.
    startTray();
    halterby = session->spawn({HALTERBY_BINARY});
    std::uint32_t window = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            window = mainWindow();
            return window != 0;
        },
        20s))
        << "the main window never showed";
    activate(window);

    // The sidebar has the focus: down to Hotkeys, on to the first record button, record.
    key("Down");
    key("Down");
    key("Tab");
    key("space");
    key("ctrl+alt+k");
    // The recording ends with the new combination grabbed; pressed before that, it would reach
    // the terminal.
    const bool isRecorded =
        waitFor([&] { return programLogSays("Registered <private> -> Ctrl+Alt+K"); }, 10s);
    if (!isRecorded) screenshot(clientRect(window), "hotkeys-tab-recording-failed.png");
    ASSERT_TRUE(isRecorded)
        << "the recorded Ctrl+Alt+K was never grabbed (see hotkeys-tab-recording-failed.png)";

    activate(first);
    key("ctrl+alt+k");
    EXPECT_TRUE(becomesHeldIn(first)) << "the recorded combination never locked the pointer";
    key("ctrl+alt+k");
    EXPECT_TRUE(movesFreelyOutOf(first)) << "and it releases again";

    // Were Ctrl+Alt+L still ours it would arm, and the next Ctrl+Alt+K would release.
    key("ctrl+alt+l");
    key("ctrl+alt+k");
    EXPECT_TRUE(becomesHeldIn(first)) << "the old combination still toggles";

    ::kill(halterby, SIGTERM);
    ASSERT_TRUE(exitsCleanly());
    const auto stored = decodeSettings(readAll(settingsPath()));
    ASSERT_TRUE(stored.hasValue());
    EXPECT_EQ(stored->toggleHotkey, (Hotkey{40, carbon::controlKey | carbon::optionKey}));
    EXPECT_EQ(stored->pickWindowHotkey, Settings::defaults().pickWindowHotkey);
}

}  // namespace
}  // namespace halterby::e2e
