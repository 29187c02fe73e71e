// The region picker's window on Qt's offscreen platform: where it lies, and what a drag,
// Escape and a click do to the target through the interface that opened it.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "tests/ui/UiFixture.h"
#include "ui/DesktopCoordinates.h"
#include "ui/RegionPickerView.h"
#include "ui/UserInterface.h"

namespace halterby::ui::test {
namespace {

// Opens the picker through UserInterface, as the program does, and watches its window from
// outside. No test deletes the picker itself, so each ending checked here comes from the
// interface.
class RegionPickerViewTest : public UiFixture {
protected:
    // Built from the context that launch() makes, so it cannot exist earlier. As a member of the
    // derived class it is destroyed before the fixture's context and app.
    std::unique_ptr<UserInterface> face;

    // Returns a QPointer because it turns null when the window is destroyed. Tests can therefore
    // check that the picker has ended without touching a dangling pointer.
    QPointer<RegionPickerView> start() {
        launch();
        face = std::make_unique<UserInterface>(*context);
        face->startRegionPicker();
        settle();
        return face->regionPicker();
    }

    // Positions are in the view's own coordinates. The move halfway gives the view an intermediate
    // drag position before the final one, and the release repeats the last position.
    static void drag(QWidget* view, QPoint from, QPoint to) {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, (from + to) / 2);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    }
};

TEST_F(RegionPickerViewTest, CoversTheScreensAndADragLocksToTheRegion) {
    const QPointer<RegionPickerView> picker = start();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->geometry(), toQt({0, 0, 1920, 1080}));
    // Dragged from the bottom right to the top left, so the corners have to be put in order: 740 -
    // 100 = 640 wide, 680 - 200 = 480 high, with the origin at (100, 200).
    drag(picker, {740, 680}, {100, 200});
    EXPECT_EQ(app->currentTarget().mode, ConfinementMode::rectangle);
    ASSERT_TRUE(app->currentTarget().rectangle);
    EXPECT_EQ(app->currentTarget().rectangle->rect(), (Rect{100, 200, 640, 480}));
    EXPECT_TRUE(app->isArmed.get());
    // The target and lock are checked before this, so they must be in place as soon as the button
    // is released. The window itself goes only once deferred deletions have run.
    settle();
    EXPECT_FALSE(picker) << "the picker's window is gone";
    EXPECT_EQ(face->regionPicker(), nullptr);
}

// One way to leave the picker without choosing a region. The function gets the open view and sends
// the input; the name becomes the test's suffix.
struct CancelCase {
    std::string name;
    std::function<void(RegionPickerView*)> act;
};

class RegionPickerCancelTest : public RegionPickerViewTest, public testing::WithParamInterface<CancelCase> {};

TEST_P(RegionPickerCancelTest, LeavesTargetAndLockAsTheyWere) {
    const QPointer<RegionPickerView> picker = start();
    ASSERT_TRUE(picker);
    // Copied before any input, so the comparison covers the whole target and not just its mode.
    const ConfinementTarget before = app->currentTarget();
    GetParam().act(picker);
    settle();
    EXPECT_EQ(app->currentTarget(), before);
    EXPECT_FALSE(app->isArmed.get());
    EXPECT_FALSE(picker) << "the picker ended";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegionPickerCancelTest,
    testing::Values(CancelCase{"escapeBeforeADrag",
                               [](RegionPickerView* v) { QTest::keyClick(v, Qt::Key_Escape); }},
                    CancelCase{"escapeDuringADrag",
                               [](RegionPickerView* v) {
                                   // The button stays down with no release sent, so Escape has to
                                   // end a drag that is still in progress.
                                   QTest::mousePress(v, Qt::LeftButton, {}, {100, 100});
                                   QTest::mouseMove(v, {400, 400});
                                   QTest::keyClick(v, Qt::Key_Escape);
                               }},
                    CancelCase{"click",
                               [](RegionPickerView* v) {
                                   QTest::mouseClick(v, Qt::LeftButton, {}, {300, 300});
                               }},
                    CancelCase{"fifteenWide",
                               [](RegionPickerView* v) {
                                   // 115 - 100 = 15 wide and 300 - 100 = 200 high: one short side
                                   // is enough to reject the region, however long the other is.
                                   QTest::mousePress(v, Qt::LeftButton, {}, {100, 100});
                                   QTest::mouseRelease(v, Qt::LeftButton, {}, {115, 300});
                               }}),
    [](const testing::TestParamInfo<CancelCase>& row) { return row.param.name; });

TEST_F(RegionPickerViewTest, OtherKeysDoNotEndIt) {
    const QPointer<RegionPickerView> picker = start();
    QTest::keyClick(picker, Qt::Key_A);
    QTest::keyClick(picker, Qt::Key_Return);
    settle();
    // The null check comes first, so a picker that ended by mistake fails the test instead of
    // crashing it.
    EXPECT_TRUE(picker && picker->isVisible());
}

TEST_F(RegionPickerViewTest, StartingAgainReplacesAnOpenPicker) {
    const QPointer<RegionPickerView> first = start();
    // Called while the first picker is still open. After settling, the old window must be
    // destroyed and the interface must hand out a visible new one.
    face->startRegionPicker();
    settle();
    EXPECT_FALSE(first);
    ASSERT_NE(face->regionPicker(), nullptr);
    EXPECT_TRUE(face->regionPicker()->isVisible());
}

}  // namespace
}  // namespace halterby::ui::test
