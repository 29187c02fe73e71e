/*
 * Drives RegionPickerController over simulated screen layouts by calling the steps a user's drag
 * would cause. begin() opens the picker over all screens, drag changes update the selection in
 * view coordinates, and the end of the drag or a cancel closes it and runs the completion once,
 * with a global rectangle or nothing. Calls made while the picker is closed must have no effect.
 * The last tests check the text and position of the size label, which need no open picker.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlays/RegionPickerController.h"
#include "platform/sim/SimScreens.h"
#include "tests/support/CaseName.h"

using halterby::Point;
using halterby::Rect;
using halterby::RegionPickerController;
using halterby::sim::SimScreens;

namespace {

// The picker over a desktop, remembering every completion.
struct Picker {
    explicit Picker(const char* layout) : screens(layout) {}
    SimScreens screens;
    std::vector<std::optional<Rect>> completions;
    // Declared last because members are initialised in order and the controller is handed screens.
    // The callback captures this, so a copied or moved Picker would still report to the original
    // object.
    RegionPickerController controller{screens, [this](std::optional<Rect> r) { completions.push_back(r); }};
};

struct DragCase {
    std::string name;
    const char* layout;
    Point from;
    Point to;                       // view coordinates
    std::optional<Rect> delivered;  // global space
};

class RegionDragTest : public testing::TestWithParam<DragCase> {};

// One drag from press to release ends the picker once, with the rectangle in global space or
// with nothing when it is smaller than 16 × 16 either way.
TEST_P(RegionDragTest, EndsOnceWithWhatWasDrawn) {
    const DragCase& row = GetParam();
    Picker picker(row.layout);
    picker.controller.begin();
    picker.controller.dragChanged(row.from, row.from);
    // Moves to a point with half the horizontal travel but the full vertical one, so an end that
    // reused this earlier rectangle would deliver the wrong width.
    picker.controller.dragChanged(row.from, {(row.from.x + row.to.x) / 2, row.to.y});
    picker.controller.dragChanged(row.from, row.to);
    picker.controller.dragEnded(row.from, row.to);
    // Stops here unless there is exactly one completion, as the next line reads the first element.
    ASSERT_EQ(picker.completions.size(), 1U);
    EXPECT_EQ(picker.completions[0], row.delivered);
    EXPECT_FALSE(picker.controller.isOpen());
    // Whatever comes after the end is not heard.
    picker.controller.dragEnded(row.from, row.to);
    picker.controller.cancel();
    EXPECT_EQ(picker.completions.size(), 1U);
}

// Each entry is a size followed by a position, with the primary first. Global space puts the
// primary's corner at zero, so a monitor at 0 beside a primary at 1280 starts at 0 − 1280 = −1280.
constexpr const char* kOne = "1920x1080+0+0";
// The primary on the right; the left monitor lies at negative global x, and is taller.
constexpr const char* kLeftOfPrimary = "1920x1080+1280+0,1280x1200+0+0";
// A second monitor above the primary: negative global y.
constexpr const char* kAbovePrimary = "1920x1080+0+1080,1920x1080+0+0";

// Sixteen is accepted and 15.9 in either direction is not, even if the other side is long.
// Opposite drag directions normalise to the same rectangle. Conversion shifts the corner alone: a
// start at x = 1000 becomes 1000 − 1280 = −280 with the width still 600, and y = 20 above the
// primary becomes 20 − 1080 = −1060.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionDragTest,
    testing::Values(
        DragCase{"exactlySixteen", kOne, {100, 100}, {116, 116}, Rect{100, 100, 16, 16}},
        DragCase{"narrowerBy01", kOne, {100, 100}, {115.9, 300}, std::nullopt},
        DragCase{"lowerBy01", kOne, {100, 100}, {300, 115.9}, std::nullopt},
        DragCase{"click", kOne, {500, 500}, {500, 500}, std::nullopt},
        DragCase{"downRight", kOne, {100, 200}, {740, 680}, Rect{100, 200, 640, 480}},
        DragCase{"upLeftGivesTheSameRect", kOne, {740, 680}, {100, 200}, Rect{100, 200, 640, 480}},
        DragCase{"upRight", kOne, {100, 680}, {740, 200}, Rect{100, 200, 640, 480}},
        // The picker's view starts at the left monitor's corner, 1280 left of the primary's.
        DragCase{
            "onTheMonitorLeftOfThePrimary", kLeftOfPrimary, {100, 50}, {500, 350}, Rect{-1180, 50, 400, 300}},
        DragCase{"acrossBothMonitors", kLeftOfPrimary, {1000, 10}, {1600, 410}, Rect{-280, 10, 600, 400}},
        DragCase{
            "onTheMonitorAboveThePrimary", kAbovePrimary, {10, 20}, {210, 220}, Rect{10, -1060, 200, 200}}),
    CaseName{});

TEST(RegionPicker, CoversEveryScreenAndConvertsByItsCorner) {
    Picker picker(kLeftOfPrimary);
    // The area is the union of both screens: x runs from −1280 to 1920, which is 3200 wide, and
    // the taller left monitor sets the height of 1200.
    EXPECT_EQ(picker.controller.begin(), (Rect{-1280, 0, 3200, 1200}));
    EXPECT_EQ(picker.controller.toGlobal({0, 0, 10, 10}), (Rect{-1280, 0, 10, 10}));
}

TEST(RegionPicker, EscapeBeforeAnyDragEndsWithNothingOnce) {
    Picker picker(kOne);
    picker.controller.begin();
    picker.controller.cancel();
    picker.controller.cancel();
    EXPECT_EQ(picker.completions, (std::vector<std::optional<Rect>>{std::nullopt}));
}

TEST(RegionPicker, EscapeDuringADragDropsTheDrag) {
    Picker picker(kOne);
    picker.controller.begin();
    // This selection is 390 × 390 and would be delivered on release, so the empty completion below
    // is due to the cancel, not to the size limit.
    picker.controller.dragChanged({10, 10}, {400, 400});
    ASSERT_TRUE(picker.controller.currentRect());
    picker.controller.cancel();
    EXPECT_EQ(picker.completions, (std::vector<std::optional<Rect>>{std::nullopt}));
    EXPECT_FALSE(picker.controller.currentRect());
}

TEST(RegionPicker, TheSelectionKeepsTheFirstPressWhereverTheDragGoes) {
    Picker picker(kOne);
    picker.controller.begin();
    EXPECT_FALSE(picker.controller.currentRect()) << "nothing is selected before a press";
    picker.controller.dragChanged({300, 300}, {300, 300});
    picker.controller.dragChanged({999, 999}, {100, 250});  // a later start does not move the first
    // Spans from the first press at (300, 300) to (100, 250), hence 200 × 50 at the smaller
    // corner. Taking the later start of (999, 999) would give 899 × 749.
    EXPECT_EQ(picker.controller.currentRect(), (Rect{100, 250, 200, 50}));
}

TEST(RegionPicker, NothingHappensBeforeItOpens) {
    Picker picker(kOne);
    picker.controller.dragChanged({0, 0}, {300, 300});
    picker.controller.dragEnded({0, 0}, {300, 300});
    picker.controller.cancel();
    EXPECT_TRUE(picker.completions.empty());
    EXPECT_FALSE(picker.controller.currentRect());
}

TEST(RegionPicker, ACompletionMayOpenTheNextPick) {
    SimScreens screens(kOne);
    int ends = 0;
    std::optional<RegionPickerController> controller;
    controller.emplace(screens, [&](std::optional<Rect>) {
        // Reopens on the first completion only, so the second cancel ends the chain. The picker
        // must already count as closed when it runs the callback; closing itself afterwards would
        // undo this begin().
        if (++ends == 1) controller->begin();
    });
    controller->begin();
    controller->cancel();
    EXPECT_TRUE(controller->isOpen()) << "the second pick is open";
    controller->cancel();
    EXPECT_EQ(ends, 2);
}

TEST(RegionPicker, ACompletionMayDestroyThePicker) {
    SimScreens screens(kOne);
    std::optional<Rect> delivered;
    std::unique_ptr<RegionPickerController> controller;
    controller = std::make_unique<RegionPickerController>(screens, [&](std::optional<Rect> r) {
        // Stored before the reset, which destroys the controller while its dragEnded() is still
        // running. Once the callback returns, that method must not touch its members again.
        delivered = r;
        controller.reset();
    });
    controller->begin();
    // No drag change came before this, so the two points passed here are enough to deliver a
    // rectangle.
    controller->dragEnded({0, 0}, {100, 100});
    EXPECT_EQ(controller, nullptr);
    EXPECT_EQ(delivered, (Rect{0, 0, 100, 100}));
}

TEST(RegionPicker, SizeLabelTruncatesTowardZero) {
    EXPECT_EQ(RegionPickerController::sizeLabel({0, 0, 640, 480}), "640 \u00D7 480");
    // Truncation agrees with the size limit: a side of 15.9 reads 15, whereas rounding would show
    // 16 for a selection that is refused.
    EXPECT_EQ(RegionPickerController::sizeLabel({0, 0, 16.99, 99.5}), "16 \u00D7 99");
}

struct LabelCase {
    std::string name;
    Rect selection;
    Point centre;
};

class SizeLabelPlaceTest : public testing::TestWithParam<LabelCase> {};

// A label 100 wide in a view 1000 wide.
TEST_P(SizeLabelPlaceTest, FloatsAboveTheSelectionInsideTheView) {
    EXPECT_EQ(RegionPickerController::sizeLabelCentre(GetParam().selection, 100, 1000), GetParam().centre);
}

// The centre lies 16 above the selection, 300 − 16 = 284, but never higher than 20: a top at 5
// would give −11 and is held at 20. Horizontally it follows the middle of the selection, kept half
// a label from either side, so 10 becomes 50 and 990 becomes 950.
INSTANTIATE_TEST_SUITE_P(Cases, SizeLabelPlaceTest,
                         testing::Values(LabelCase{"sixteenAbove", {200, 300, 400, 100}, {400, 284}},
                                         LabelCase{"atTheTopLimit", {200, 36, 400, 100}, {400, 20}},
                                         LabelCase{
                                             "nearTheTopStaysTwentyDown", {200, 5, 400, 100}, {400, 20}},
                                         LabelCase{"atTheTopEdge", {200, 0, 400, 100}, {400, 20}},
                                         LabelCase{"atTheLeftEdge", {0, 300, 20, 20}, {50, 284}},
                                         LabelCase{"atTheRightEdge", {980, 300, 20, 20}, {950, 284}}),
                         CaseName{});

}  // namespace
