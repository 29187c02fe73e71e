#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/x11/X11BarrierSet.h"
#include "tests/support/CaseName.h"
#include "tests/x11/support/BarrierTest.h"

namespace {

using halterby::Point;
using halterby::x11::BarrierLine;
using halterby::x11::X11BarrierSet;
using halterby::xtest::BarrierTest;
using halterby::xtest::linesAround;

struct MoveCase {
    std::string name;
    int dx = 0;
    int dy = 0;
    std::set<std::size_t> replaced;  // which lines get new barriers
};

class X11BarrierSetTest : public BarrierTest {
protected:
    void SetUp() override {
        BarrierTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        barriers = std::make_unique<X11BarrierSet>(*connection);
        connection->onRequestError = [this](const xcb_generic_error_t& error) {
            return barriers->takeError(error);
        };
    }

    /// Where the pointer ends after a push of (dx, dy) from `from`.
    Point pushed(Point from, int dx, int dy) {
        session->warpTo(from);
        session->moveBy(dx, dy);
        return session->pointer();
    }

    std::unique_ptr<X11BarrierSet> barriers;
};

class X11BarrierMoveTest : public X11BarrierSetTest, public testing::WithParamInterface<MoveCase> {};

// A dragged window moves its rectangle a little at a time: only the lines that moved are
// replaced, the others keep their barriers, and the old places hold nothing any more.
TEST_P(X11BarrierMoveTest, AMoveReplacesOnlyTheLinesThatMoved) {
    const MoveCase& row = GetParam();
    ASSERT_TRUE(barriers->place(linesAround(300, 200, 939, 599)));
    const auto before = barriers->ids();
    ASSERT_TRUE(barriers->place(linesAround(300 + row.dx, 200 + row.dy, 939 + row.dx, 599 + row.dy)));
    settle();
    ASSERT_TRUE(barriers->isUp());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        EXPECT_EQ(barriers->ids()[i] != before[i], row.replaced.contains(i));
    }
    // Held at the new edges, from the new middle.
    const Point middle{620.0 + row.dx, 400.0 + row.dy};
    EXPECT_EQ(pushed(middle, -3000, 0).x, 300 + row.dx);
    EXPECT_EQ(pushed(middle, 3000, 0).x, 939 + row.dx);
    EXPECT_EQ(pushed(middle, 0, -3000).y, 200 + row.dy);
    EXPECT_EQ(pushed(middle, 0, 3000).y, 599 + row.dy);
    // An old left edge to the right of the new one no longer stops a move back inside.
    if (row.dx < 0) {
        EXPECT_EQ(pushed({320.0, 400.0}, -30, 0).x, 290) << "the old left edge still holds";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, X11BarrierMoveTest,
                         testing::Values(MoveCase{"Sideways", -20, 0, {0, 1}},
                                         MoveCase{"Down", 0, 30, {2, 3}},
                                         MoveCase{"Diagonally", -20, 30, {0, 1, 2, 3}},
                                         MoveCase{"NotAtAll", 0, 0, {}}),
                         CaseName());

// A replacement the server refuses comes back later as an error; the line it replaced is gone
// already, so the whole set comes down rather than holding three edges of four.
TEST_F(X11BarrierSetTest, ARefusedReplacementTakesEveryBarrierDown) {
    ASSERT_TRUE(barriers->place(linesAround(300, 200, 939, 599)));
    auto lines = linesAround(280, 200, 919, 599);
    lines[0] = {280, 10, 290, 20, XCB_XFIXES_BARRIER_DIRECTIONS_POSITIVE_X};  // neither across nor down
    EXPECT_TRUE(barriers->place(lines)) << "a replacement waits for nothing";
    settle();
    EXPECT_FALSE(barriers->isUp());
    settle();  // the deletions sent on hearing of the error have taken effect
    EXPECT_EQ(pushed({600, 400}, 1000, 0).x, 1600) << "no barrier of the set is left standing";
}

TEST_F(X11BarrierSetTest, AFirstPlacementThatIsRefusedLeavesNoneStanding) {
    auto lines = linesAround(300, 200, 939, 599);
    lines[2] = {10, 10, 20, 20, XCB_XFIXES_BARRIER_DIRECTIONS_POSITIVE_Y};
    EXPECT_FALSE(barriers->place(lines));
    EXPECT_FALSE(barriers->isUp());
    settle();
    EXPECT_EQ(pushed({600, 400}, -500, 0).x, 100);
}

}  // namespace
