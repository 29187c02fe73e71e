// Screens and displays from a compositor's monitor list: global space starts at the primary's
// corner wherever the compositor puts it, and a gone compositor lists nothing.

#include <gtest/gtest.h>

#include <array>

#include "platform/common/MonitorDisplays.h"

namespace halterby {
namespace {

class ListedDisplays final : public MonitorDisplays {
public:
    std::vector<ListedMonitor> monitors;
    bool gone = false;

    [[nodiscard]] std::optional<DisplayUuid> displayUuid(std::uint32_t) override { return std::nullopt; }

private:
    [[nodiscard]] std::vector<ListedMonitor> listedMonitors() const override { return monitors; }
    [[nodiscard]] bool isGone() const override { return gone; }
};

// The primary (id 7) sits right of and below a second monitor (id 3) in the compositor's space.
ListedDisplays twoMonitors() {
    ListedDisplays displays;
    displays.monitors = {{7, {1920, 200, 2560, 1440}, "Primary", "DP-1"},
                         {3, {0, 0, 1920, 1080}, "Side", {}}};
    return displays;
}

TEST(MonitorDisplays, PutTheGlobalOriginAtThePrimarysCorner) {
    auto displays = twoMonitors();
    const std::vector<ScreenInfo> expected{
        {.frame = {0, 0, 2560, 1440}, .displayId = 7, .localizedName = "Primary", .connector = "DP-1"},
        {.frame = {-1920, -200, 1920, 1080}, .displayId = 3, .localizedName = "Side"}};
    EXPECT_EQ(displays.screens(), expected);
    EXPECT_EQ(displays.mainScreen(), expected.front());
    EXPECT_EQ(displays.displayBounds(3), (Rect{-1920, -200, 1920, 1080}));
    EXPECT_EQ(displays.displayBounds(99), Rect{}) << "an unknown display has no frame";
}

TEST(MonitorDisplays, ListTheDisplaysAsFarAsThereIsRoom) {
    auto displays = twoMonitors();
    EXPECT_EQ(displays.onlineDisplayList({}).count, 2U);
    std::array<std::uint32_t, 1> one{};
    const auto some = displays.onlineDisplayList(one);
    EXPECT_EQ(some.error, 0);
    EXPECT_EQ(some.count, 1U);
    EXPECT_EQ(one[0], 7U) << "the primary first";
    std::array<std::uint32_t, 4> room{};
    EXPECT_EQ(displays.onlineDisplayList(room).count, 2U);
    EXPECT_EQ(room[1], 3U);
}

TEST(MonitorDisplays, AGoneCompositorListsNothingAndSaysSo) {
    ListedDisplays displays;
    displays.gone = true;
    EXPECT_TRUE(displays.screens().empty());
    EXPECT_FALSE(displays.mainScreen());
    EXPECT_EQ(displays.onlineDisplayList({}).error, 1);
    EXPECT_EQ(displays.displayBounds(1), Rect{});
}

}  // namespace
}  // namespace halterby
