#include <csignal>

#include <sys/wait.h>

#include "tests/e2e/EndToEnd.h"

namespace halterby::e2e {
namespace {

TEST_F(EndToEnd, HotkeysLockFollowFocusAndPanicReleases) {
    startHalterby();
    activate(first);
    // The hotkeys are grabbed a moment after start; press until the lock takes.
    ASSERT_TRUE(waitFor(
        [&] {
            key("ctrl+alt+l");
            return heldIn(first);
        },
        10s))
        << "the toggle hotkey never locked the pointer to the active window";

    activate(second);
    EXPECT_TRUE(becomesHeldIn(second)) << "the lock follows the active window";
    activate(first);
    EXPECT_TRUE(becomesHeldIn(first));

    key("ctrl+alt+shift+Escape");
    EXPECT_TRUE(movesFreelyOutOf(first)) << "the panic key releases at once";
    activate(second);
    activate(first);
    EXPECT_TRUE(movesFreelyOutOf(first)) << "and the release outlasts focus changes";

    // Quitting while locked leaves the pointer free and the program gone cleanly.
    key("ctrl+alt+l");
    EXPECT_TRUE(becomesHeldIn(first));
    ::kill(halterby, SIGTERM);
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(halterby, &status, WNOHANG) == halterby; }));
    halterby = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(movesFreelyOutOf(first));
}

TEST_F(EndToEnd, ProfileArmsByItselfAndTheNewTargetSurvivesAQuickQuit) {
    // A profile for xterm: lock to its window whose title holds "Second".
    Settings settings = Settings::defaults();
    Profile profile = Profile::makeNew();
    profile.name = "Terminal";
    profile.appName = "XTerm";
    profile.mode = ConfinementMode::window;
    profile.windowTitleHint = "Second";
    // Which application ID xterm gets depends on the desktop entries installed; accept both.
    for (const char* id : {"debian-xterm", "XTerm", "xterm"}) {
        profile.bundleIdentifier = id;
        profile.id = Profile::makeNew().id;
        settings.profiles.push_back(profile);
    }
    writeSettings(settings);
    activate(first);
    startHalterby();

    activate(second);
    EXPECT_TRUE(becomesHeldIn(second)) << "the profile armed the lock when xterm came to the front";

    // Quit well within the save delay: the termination sequence writes the new target.
    ::kill(halterby, SIGTERM);
    int status = 0;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(halterby, &status, WNOHANG) == halterby; }));
    halterby = -1;
    const auto stored = decodeSettings(readAll(settingsPath()));
    ASSERT_TRUE(stored.hasValue());
    EXPECT_EQ(stored->lastTarget.mode, ConfinementMode::window);
    ASSERT_TRUE(stored->lastTarget.windowSelection.has_value());
    EXPECT_EQ(stored->lastTarget.windowSelection->windowTitle, "Second");
}

TEST_F(EndToEnd, KilledWhileLockedLeavesThePointerFree) {
    startHalterby();
    activate(first);
    ASSERT_TRUE(waitFor(
        [&] {
            key("ctrl+alt+l");
            return heldIn(first);
        },
        10s));
    ::kill(halterby, SIGKILL);
    ::waitpid(halterby, nullptr, 0);
    halterby = -1;
    EXPECT_TRUE(movesFreelyOutOf(first));
}

}  // namespace
}  // namespace halterby::e2e
