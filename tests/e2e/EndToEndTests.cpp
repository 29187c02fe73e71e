#include <csignal>

#include <sys/wait.h>

#include "tests/e2e/EndToEnd.h"
#include "tests/support/CaseName.h"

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

// The X connection ending ends the program from inside Qt, in the middle of the loop: with or
// without a tray, whether the server went (as at logout) or only the interface's connection
// was cut (as xkill does), the target the profile just set is written and the end is an
// orderly one.
struct SessionEndCase {
    std::string name;
    bool withTray;
    bool onlyTheInterfaceConnection;
};

class SessionEnd : public EndToEnd, public testing::WithParamInterface<SessionEndCase> {};

TEST_P(SessionEnd, WhileLockedSavesAndQuitsCleanly) {
    armByProfile(GetParam().withTray);
    ASSERT_TRUE(becomesHeldIn(second));

    // Well within the save delay of the change the profile made.
    if (GetParam().onlyTheInterfaceConnection) {
        const auto window = halterbyWindow([](const XWindow& w) { return w.name == "Halterby"; });
        ASSERT_TRUE(window) << "the main window is not shown";
        xcb_kill_client(session->connection(), window->id);
        session->flush();
    } else {
        session->killServer();
    }
    EXPECT_TRUE(exitsCleanly()) << "the program must end by itself, with status 0";
    EXPECT_TRUE(storedTargetIsTheSecondWindow());
    if (GetParam().onlyTheInterfaceConnection) {
        EXPECT_TRUE(movesFreelyOutOf(second));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEnd,
                         testing::Values(SessionEndCase{"ServerGoneInTheTray", true, false},
                                         SessionEndCase{"ServerGoneWithoutATray", false, false},
                                         SessionEndCase{"InterfaceConnectionCut", false, true}),
                         CaseName{});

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
