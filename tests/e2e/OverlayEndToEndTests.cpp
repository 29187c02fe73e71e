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

}  // namespace
}  // namespace halterby::e2e
