#include <cstdlib>

#include "tests/e2e/EndToEnd.h"

namespace halterby::e2e {
namespace {

constexpr std::uint32_t kRed = 0xFF0000;

/// The screen's pixel at (x, y) as 0xRRGGBB.
std::uint32_t pixelAt(XSession& session, int x, int y) {
    xcb_connection_t* c = session.connection();
    auto* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, session.root(), static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 1, 1, ~0U),
        nullptr);
    std::uint32_t value = 0;
    if (reply != nullptr && xcb_get_image_data_length(reply) >= 4) {
        const std::uint8_t* data = xcb_get_image_data(reply);
        value = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16;
    }
    std::free(reply);
    return value;
}

TEST_F(EndToEnd, TheBorderOutlinesTheLockedWindowAndGoesWithTheLock) {
    Settings settings = Settings::defaults();
    settings.borderOverlayEnabled = true;
    settings.borderColor = {1, 0, 0, 1};
    settings.borderWidth = 4;
    writeSettings(settings);
    startHalterby();
    activate(second);
    ASSERT_TRUE(lockByHotkey(second));

    const Rect r = clientRect(second);
    const int middle = int(r.y + r.height / 2);
    EXPECT_TRUE(waitFor([&] { return pixelAt(*session, int(r.x), middle) == kRed; }))
        << "no border on the locked window's left edge";
    EXPECT_NE(pixelAt(*session, int(r.x + r.width / 2), middle), kRed) << "the inside is left alone";

    key("ctrl+alt+l");
    EXPECT_TRUE(waitFor([&] { return pixelAt(*session, int(r.x), middle) != kRed; }))
        << "the border stays after the lock ended";
}

// Moving the locked window takes the lock with it at once: the window manager's word of the move
// is enough, with no focus change to prompt a new decision.
TEST_F(EndToEnd, TheLockAndTheBorderFollowAMovedWindow) {
    Settings settings = Settings::defaults();
    settings.borderOverlayEnabled = true;
    settings.borderColor = {1, 0, 0, 1};
    settings.borderWidth = 4;
    writeSettings(settings);
    startHalterby();
    activate(second);
    ASSERT_TRUE(lockByHotkey(second));
    const Rect before = clientRect(second);
    const int oldMiddle = int(before.y + before.height / 2);
    ASSERT_TRUE(waitFor([&] { return pixelAt(*session, int(before.x), oldMiddle) == kRed; }));

    ASSERT_TRUE(session->run({"xdotool", "windowmove", "--sync", std::to_string(second), "200", "150"}));
    Rect after;
    ASSERT_TRUE(waitFor([&] {
        after = clientRect(second);
        return after.x != before.x && after.y != before.y;
    }));
    EXPECT_TRUE(waitFor([&] { return contains(after, session->pointer()); }))
        << "the pointer was left where the window had been";
    const int middle = int(after.y + after.height / 2);
    EXPECT_TRUE(waitFor([&] { return pixelAt(*session, int(after.x), middle) == kRed; }))
        << "no border on the moved window's left edge";
    EXPECT_TRUE(waitFor([&] { return pixelAt(*session, int(before.x), oldMiddle) != kRed; }))
        << "the border stayed where the window had been";
    EXPECT_TRUE(lockedOn(second)) << "the pointer is not held in the moved window";
}

}  // namespace
}  // namespace halterby::e2e
