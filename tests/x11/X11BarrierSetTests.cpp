#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11BarrierSet.h"
#include "platform/x11/X11Connection.h"
#include "tests/x11/support/XSession.h"

namespace {

using halterby::Point;
using halterby::x11::BarrierLine;
using halterby::x11::X11BarrierSet;
using halterby::x11::X11Connection;
using halterby::xtest::XSession;

constexpr int kFar = std::numeric_limits<std::int16_t>::max();

/// The lines that hold the pointer in the pixels from (left, top) to (right, bottom).
X11BarrierSet::Lines linesAround(int left, int top, int right, int bottom) {
    return {{
        {left, -1, left, kFar, XCB_XFIXES_BARRIER_DIRECTIONS_POSITIVE_X},
        {right + 1, -1, right + 1, kFar, XCB_XFIXES_BARRIER_DIRECTIONS_NEGATIVE_X},
        {-1, top, kFar, top, XCB_XFIXES_BARRIER_DIRECTIONS_POSITIVE_Y},
        {-1, bottom + 1, kFar, bottom + 1, XCB_XFIXES_BARRIER_DIRECTIONS_NEGATIVE_Y},
    }};
}

struct MoveCase {
    std::string name;
    int dx = 0;
    int dy = 0;
    std::set<std::size_t> replaced;  // which lines get new barriers
};

class X11BarrierSetTest : public testing::Test {
protected:
    void SetUp() override {
        XSession::StartError startError;
        session = XSession::start({}, startError);
        if (!session && startError.isXvfbUnavailable) {
            GTEST_SKIP() << "Xvfb could not start: " << startError.message;
        }
        ASSERT_TRUE(session) << startError.message;
        connection = X11Connection::open(session->display(), log.main);
        ASSERT_TRUE(connection);
        // Barriers are XFixes 5; the server wants the version asked first, as the tap does.
        xcb_connection_t* c = connection->get();
        free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        barriers = std::make_unique<X11BarrierSet>(*connection);
        connection->onRequestError = [this](const xcb_generic_error_t& error) {
            return barriers->takeError(error);
        };
    }

    /// A round trip on the set's connection, then its events handed over: what it asked has
    /// taken effect and any error has come back.
    void settle() {
        xcb_connection_t* c = connection->get();
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        connection->drain();
    }

    /// Where the pointer ends after a push of (dx, dy) from `from`.
    Point pushed(Point from, int dx, int dy) {
        session->warpTo(from);
        session->moveBy(dx, dy);
        return session->pointer();
    }

    halterby::sim::SimLogSink sink;
    halterby::Log log{sink};
    std::unique_ptr<XSession> session;
    std::unique_ptr<X11Connection> connection;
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
