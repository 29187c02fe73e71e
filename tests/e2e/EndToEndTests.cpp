#include <csignal>

#include <sys/wait.h>

#include "tests/e2e/EndToEnd.h"

namespace halterby::e2e {
namespace {

TEST_F(EndToEnd, HotkeysLockFollowFocusAndPanicReleases) {
    startHalterby();
    activate(first);
    ASSERT_TRUE(lockByHotkey(first)) << "the toggle hotkey never locked the pointer to the active window";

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
    EXPECT_TRUE(exitsCleanly());
    EXPECT_TRUE(movesFreelyOutOf(first));
}

TEST_F(EndToEnd, ProfileArmsByItselfAndTheNewTargetSurvivesAQuickQuit) {
    armByProfile();
    EXPECT_TRUE(becomesHeldIn(second)) << "the profile armed the lock when xterm came to the front";

    // Quit well within the save delay: the termination sequence writes the new target.
    ::kill(halterby, SIGTERM);
    EXPECT_TRUE(exitsCleanly());
    EXPECT_TRUE(storedTargetIsTheSecondWindow());
}

TEST_F(EndToEnd, TheSessionEndingWhileLockedSavesAndQuitsCleanly) {
    armByProfile();
    ASSERT_TRUE(becomesHeldIn(second));

    // The X server goes away, as at logout, well within the save delay.
    session->killServer();
    EXPECT_TRUE(exitsCleanly()) << "the program must end by itself, with status 0";
    EXPECT_TRUE(storedTargetIsTheSecondWindow());
}

TEST_F(EndToEnd, KilledWhileLockedLeavesThePointerFree) {
    startHalterby();
    activate(first);
    ASSERT_TRUE(lockByHotkey(first));
    ::kill(halterby, SIGKILL);
    ::waitpid(halterby, nullptr, 0);
    halterby = -1;
    EXPECT_TRUE(movesFreelyOutOf(first));
}

}  // namespace
}  // namespace halterby::e2e
