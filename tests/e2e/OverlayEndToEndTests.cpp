#include <cstdlib>

#include "tests/e2e/EndToEnd.h"

namespace halterby::e2e {
namespace {

constexpr std::uint32_t kRed = 0xFF0000;

class Overlays : public EndToEnd {
protected:
    /// Starts the program with a 4 px red border and locks the second window with the hotkey.
    void lockWithARedBorder() {
        Settings settings = Settings::defaults();
        settings.borderOverlayEnabled = true;
        settings.borderColor = {1, 0, 0, 1};
        settings.borderWidth = 4;
        writeSettings(settings);
        startHalterby();
        activate(second);
        ASSERT_TRUE(lockByHotkey(second));
    }
};

TEST_F(Overlays, TheBorderOutlinesTheLockedWindowAndGoesWithTheLock) {
    lockWithARedBorder();

    const Rect r = clientRect(second);
    const int middle = int(r.y + r.height / 2);
    EXPECT_TRUE(waitFor([&] { return session->pixelAt(int(r.x), middle) == kRed; }))
        << "no border on the locked window's left edge";
    EXPECT_NE(session->pixelAt(int(r.x + r.width / 2), middle), kRed) << "the inside is left alone";

    key("ctrl+alt+l");
    EXPECT_TRUE(waitFor([&] { return session->pixelAt(int(r.x), middle) != kRed; }))
        << "the border stays after the lock ended";
}

// Moving the locked window takes the lock with it at once: the window manager's word of the move
// is enough, with no focus change to prompt a new decision.
TEST_F(Overlays, TheLockAndTheBorderFollowAMovedWindow) {
    lockWithARedBorder();
    const Rect before = clientRect(second);
    const int oldMiddle = int(before.y + before.height / 2);
    ASSERT_TRUE(waitFor([&] { return session->pixelAt(int(before.x), oldMiddle) == kRed; }));

    ASSERT_TRUE(session->run({"xdotool", "windowmove", "--sync", std::to_string(second), "200", "150"}));
    Rect after;
    ASSERT_TRUE(waitFor([&] {
        after = clientRect(second);
        return after.x != before.x && after.y != before.y;
    }));
    EXPECT_TRUE(waitFor([&] { return contains(after, session->pointer()); }))
        << "the pointer was left where the window had been";
    const int middle = int(after.y + after.height / 2);
    EXPECT_TRUE(waitFor([&] { return session->pixelAt(int(after.x), middle) == kRed; }))
        << "no border on the moved window's left edge";
    EXPECT_TRUE(waitFor([&] { return session->pixelAt(int(before.x), oldMiddle) != kRed; }))
        << "the border stayed where the window had been";
    EXPECT_TRUE(lockedOn(second)) << "the pointer is not held in the moved window";
}

}  // namespace
}  // namespace halterby::e2e
