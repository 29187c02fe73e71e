// The region picker where the compositor draws it: its drag's corners, in global space, become
// the rectangle as the program's own picker window makes it, once, and a picker the compositor
// cannot show, or one taken down, ends as the caller expects.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "overlays/ShellRegionPick.h"
#include "platform/sim/SimScreens.h"
#include "tests/support/CaseName.h"

namespace halterby {
namespace {

// The compositor's side: opens when the test lets it, and ends when the test says.
class FakeShellPicker final : public ShellRegionPicker {
public:
    bool open(Ended ended) override {
        ++opened;
        if (!canOpen) return false;
        ended_ = std::move(ended);
        return true;
    }
    void close() override {
        ++closed;
        ended_ = nullptr;
    }
    void end(std::optional<Drag> drag) {
        if (const Ended ended = std::exchange(ended_, nullptr)) ended(drag);
    }
    [[nodiscard]] bool isShowing() const { return static_cast<bool>(ended_); }

    bool canOpen = true;
    int opened = 0;
    int closed = 0;

private:
    Ended ended_;
};

struct Pick {
    // The primary on the right: the left monitor lies at negative global x, and is taller.
    sim::SimScreens screens{"1920x1080+1280+0,1280x1200+0+0"};
    FakeShellPicker shell;
    std::vector<std::optional<Rect>> completions;
    ShellRegionPick pick{shell, screens, [this](std::optional<Rect> r) { completions.push_back(r); }};
};

struct DragCase {
    std::string name;
    std::optional<ShellRegionPicker::Drag> drag;  // global space
    std::optional<Rect> delivered;
};

class ShellDrags : public testing::TestWithParam<DragCase> {};

TEST_P(ShellDrags, EndThePickOnceWithWhatWasDrawn) {
    const DragCase& row = GetParam();
    Pick p;
    ASSERT_TRUE(p.pick.begin());
    EXPECT_TRUE(p.pick.isOpen());
    p.shell.end(row.drag);
    ASSERT_EQ(p.completions.size(), 1U);
    EXPECT_EQ(p.completions[0], row.delivered);
    EXPECT_FALSE(p.pick.isOpen());
    p.pick.cancel();
    EXPECT_EQ(p.completions.size(), 1U) << "a pick that ended ends no more";
}

INSTANTIATE_TEST_SUITE_P(
    ShellRegionPick, ShellDrags,
    testing::Values(
        DragCase{"OnThePrimary", ShellRegionPicker::Drag{{300, 200}, {700, 500}}, Rect{300, 200, 400, 300}},
        DragCase{"UpAndLeftOnTheMonitorLeftOfIt", ShellRegionPicker::Drag{{-200, 1150}, {-1000, 700}},
                 Rect{-1000, 700, 800, 450}},
        DragCase{"AcrossBoth", ShellRegionPicker::Drag{{-100, 10}, {100, 30}}, Rect{-100, 10, 200, 20}},
        DragCase{"ExactlySixteen", ShellRegionPicker::Drag{{10, 10}, {26, 26}}, Rect{10, 10, 16, 16}},
        DragCase{"AClick", ShellRegionPicker::Drag{{10, 10}, {10, 10}}, std::nullopt},
        DragCase{"TooLow", ShellRegionPicker::Drag{{10, 10}, {400, 25}}, std::nullopt},
        DragCase{"Escape", std::nullopt, std::nullopt}),
    CaseName{});

TEST(ShellRegionPick, APickerTheCompositorCannotShowEndsNothing) {
    Pick p;
    p.shell.canOpen = false;
    EXPECT_FALSE(p.pick.begin());
    EXPECT_FALSE(p.pick.isOpen());
    EXPECT_TRUE(p.completions.empty());
}

TEST(ShellRegionPick, CancellingOrDroppingTakesThePickerDown) {
    Pick p;
    ASSERT_TRUE(p.pick.begin());
    // Asked again while open: the first pick ends with nothing, the second is shown.
    ASSERT_TRUE(p.pick.begin());
    EXPECT_EQ(p.completions, (std::vector<std::optional<Rect>>{std::nullopt}));
    EXPECT_EQ(p.shell.opened, 2);
    EXPECT_TRUE(p.shell.isShowing());
    p.pick.cancel();
    EXPECT_FALSE(p.shell.isShowing());
    EXPECT_EQ(p.completions.size(), 2U);

    // Dropped while open (the interface goes): taken down, and nobody hears of it.
    sim::SimScreens screens{"1920x1080+0+0"};
    FakeShellPicker shell;
    int heard = 0;
    {
        ShellRegionPick dropped(shell, screens, [&](std::optional<Rect>) { ++heard; });
        ASSERT_TRUE(dropped.begin());
    }
    EXPECT_FALSE(shell.isShowing());
    EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace halterby
