#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <xcb/xcb.h>

#include "core/ConfinementEngine.h"
#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11EventTap.h"
#include "tests/x11/support/XSession.h"

namespace {

namespace et = halterby::eventtype;
namespace ef = halterby::eventflag;
using halterby::ConfinementEngine;
using halterby::Geometry;
using halterby::Point;
using halterby::Rect;
using halterby::TapEvent;
using halterby::TapVerdict;
using halterby::x11::DisplayEnvironment;
using halterby::x11::X11EventTap;
using halterby::xtest::pumpOnce;
using halterby::xtest::pumpUntil;
using halterby::xtest::XSession;

// X keycodes of the default (evdev) keymap.
constexpr std::uint8_t kTab = 23;
constexpr std::uint8_t kAltL = 64;
constexpr std::uint8_t kSuperL = 133;
constexpr std::uint8_t kLetterA = 38;
constexpr std::uint8_t kControlL = 37;
constexpr std::uint8_t kShiftL = 50;

bool inside(Point p, const Rect& r) {
    return p.x >= r.x && p.x <= r.x + r.width - 1 && p.y >= r.y && p.y <= r.y + r.height - 1;
}

/// A session with a window, and the engine on the real tap, installed and not yet engaged.
class X11TapTest : public testing::Test {
protected:
    void SetUp() override {
        XSession::StartError error;
        session = XSession::start({}, error);
        if (!session && error.isXvfbUnavailable) GTEST_SKIP() << "Xvfb could not start: " << error.message;
        ASSERT_TRUE(session) << error.message;
        window = session->createWindow(300, 200, 640, 400);
        ASSERT_GT(window.width, 0) << "the test window did not appear";
        tap = std::make_unique<X11EventTap>(DisplayEnvironment{session->display(), false}, log, options);
        engine = std::make_unique<ConfinementEngine>(*tap, log);
        engine->onIntentionalAppSwitch = [this] { ++appSwitches; };
        ASSERT_TRUE(engine->installTap());
    }

    /// Sends the pending input and lets the tap handle what it caused.
    void settle() {
        // A round trip on the user's connection: the server has processed the input and
        // queued the tap's events. A round trip on the tap's connection then reads them all
        // (they come before its reply), and a drain hands them over.
        (void)session->pointer();
        syncTap();
        tap->connection()->drain();
    }

    /// Engages the engine and waits until the server has done what the tap asked.
    void engage(const Rect& rect) {
        engine->engage(rect);
        syncTap();
    }

    /// A round trip on the tap's own connection: its warps and barriers have taken effect.
    void syncTap() {
        xcb_connection_t* c = tap->connection()->get();
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    /// Sends random relative motions of up to 1500 px, reads the pointer after each and counts
    /// the times it was outside the window.
    int escapesInRandomMotions(int moves) {
        xcb_connection_t* c = session->connection();
        std::mt19937 random(20240601);
        std::uniform_int_distribution<int> delta(-1500, 1500);
        constexpr int kBatch = 250;
        int escapes = 0;
        std::vector<xcb_query_pointer_cookie_t> cookies;
        for (int done = 0; done < moves; done += kBatch) {
            // Each motion is followed by a pointer read, pipelined: every reply tells where
            // the pointer was right after its motion.
            cookies.clear();
            for (int i = done; i < std::min(done + kBatch, moves); ++i) {
                session->moveBy(delta(random), delta(random));
                cookies.push_back(xcb_query_pointer(c, session->root()));
            }
            for (const auto& cookie : cookies) {
                xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, cookie, nullptr);
                if (reply == nullptr) {
                    ADD_FAILURE() << "the pointer could not be read";
                    return -1;
                }
                const Point at{double(reply->root_x), double(reply->root_y)};
                free(reply);
                if (!inside(at, window)) {
                    if (escapes < 5) ADD_FAILURE() << "escaped to (" << at.x << ", " << at.y << ")";
                    ++escapes;
                }
            }
            pumpOnce();  // let the tap keep up, as the real loop would
        }
        return escapes;
    }

    /// Waits until the pointer is where it should be.
    bool pointerBecomes(Point expected) {
        return pumpUntil([&] { return session->pointer() == expected; }, std::chrono::seconds(3));
    }

    /// Locks with Alt as the release key, puts the pointer 10 px inside the right edge and holds
    /// Alt until the barriers are down; gives where the pointer is.
    [[nodiscard]] testing::AssertionResult holdReleaseKeyNearTheRightEdge(Point& nearRight) {
        engine->setHoldToReleaseMask(ef::option);
        engage(window);
        nearRight = {window.x + window.width - 11, window.y + 100};
        session->warpTo(nearRight);
        session->key(kAltL, true);
        session->flush();
        if (!pumpUntil([&] { return !tap->hasBarriers(); })) {
            return testing::AssertionFailure() << "barriers stayed up while Alt was held";
        }
        syncTap();
        return testing::AssertionSuccess();
    }

    /// Holding the release key lets the pointer out; letting it go brings it back in before
    /// the barriers return, which then hold it.
    void holdToReleaseLetsOutAndClampsAgain() {
        Point nearRight;
        ASSERT_TRUE(holdReleaseKeyNearTheRightEdge(nearRight));
        // The first push already crosses the edge.
        session->moveBy(100, 0);
        EXPECT_EQ(session->pointer(), (Point{nearRight.x + 100, nearRight.y}));

        session->key(kAltL, false);
        session->flush();
        ASSERT_TRUE(pumpUntil([&] { return tap->hasBarriers(); })) << "barriers did not come back";
        syncTap();
        EXPECT_EQ(session->pointer(), (Point{window.x + window.width - 1, nearRight.y}))
            << "in at once, before any move";
        EXPECT_EQ(engine->timesFoundOutside(), 0) << "the user stepped out on purpose";
        // And the barriers hold again.
        session->moveBy(300, 0);
        EXPECT_EQ(session->pointer(), (Point{window.x + window.width - 1, nearRight.y}));
    }

    /// A dragged window moves the rectangle step by step: each new place holds at once, and a
    /// pointer a step left outside is pulled in as soon as the tap hears where it is, without
    /// the step waiting for that.
    void aMovedRectangleHoldsAtOnce() {
        engage(window);
        session->warpTo({window.x + 5, window.y + 100});
        (void)session->pointer();
        const Rect moved{window.x + 40, window.y + 30, window.width, window.height};
        engage(moved);
        EXPECT_TRUE(pointerBecomes({moved.x, window.y + 100}))
            << "the pointer left outside was not pulled in";
        const Point middle{moved.x + 320, moved.y + 200};
        for (const auto& [dx, dy, x, y] : std::vector<std::tuple<int, int, double, double>>{
                 {-3000, 0, moved.x, middle.y},
                 {3000, 0, moved.x + moved.width - 1, middle.y},
                 {0, -3000, middle.x, moved.y},
                 {0, 3000, middle.x, moved.y + moved.height - 1}}) {
            SCOPED_TRACE(testing::Message() << "by " << dx << "," << dy);
            session->warpTo(middle);
            session->moveBy(dx, dy);
            EXPECT_EQ(session->pointer(), (Point{x, y}));
        }
    }

    X11EventTap::Options options;
    halterby::sim::SimLogSink sink;
    halterby::Log log{sink};
    std::unique_ptr<XSession> session;
    Rect window;
    std::unique_ptr<X11EventTap> tap;
    std::unique_ptr<ConfinementEngine> engine;
    int appSwitches = 0;
};

TEST_F(X11TapTest, RandomRelativeMotionsNeverEscape) {
    engage(window);
    ASSERT_TRUE(tap->hasBarriers());
    ASSERT_TRUE(inside(session->pointer(), window));
    constexpr int kMoves = 100000;
    EXPECT_EQ(escapesInRandomMotions(kMoves), 0);
    settle();
    const auto& stats = tap->stats();
    EXPECT_EQ(stats.barrierHits, 0U) << "without a hold-to-release key the server holds the pointer alone";
    // Positions are read once per drained batch, not once per event.
    EXPECT_GE(stats.rawEvents, std::uint64_t{kMoves});
    EXPECT_LT(stats.positionQueries * 10, stats.rawEvents);
}

/// The same, with synthetic motion trusted to be relative, as a mouse's is.
class X11RelativeTapTest : public X11TapTest {
protected:
    X11RelativeTapTest() { options.syntheticMotionIsRelative = true; }
};

TEST_F(X11RelativeTapTest, MotionHeldByTheBarriersIsNotEvenReceived) {
    // Two keys let the pointer out; while one of them is down a hit could soon matter.
    engine->setHoldToReleaseMask(ef::command | ef::option);
    engage(window);
    settle();
    struct Phase {
        const char* name;
        std::function<void()> before;
        bool hitsHeard;
    };
    const std::vector<Phase> phases{
        {"no hold key down", [] {}, false},
        {"one of the two hold keys down", [&] { session->key(kAltL, true); }, true},
        {"the hold key just came up and a batch went by",
         [&] {
             session->key(kAltL, false);
             settle();
             // Any event ends a batch; a key does.
             session->key(kLetterA, true);
             settle();
             session->key(kLetterA, false);
             settle();
         },
         false},
    };
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.name);
        phase.before();
        settle();
        const X11EventTap::Stats before = tap->stats();
        EXPECT_EQ(escapesInRandomMotions(3000), 0);
        settle();
        const X11EventTap::Stats& after = tap->stats();
        EXPECT_EQ(after.rawEvents, before.rawEvents);
        EXPECT_EQ(after.positionQueries, before.positionQueries);
        EXPECT_EQ(after.barrierHits > before.barrierHits, phase.hitsHeard);
        // Hits, when heard, reach the engine, which holds them at the edge.
        EXPECT_EQ(after.delivered - before.delivered, after.barrierHits - before.barrierHits);
        EXPECT_EQ(after.barrierReleases, 0U);
    }
}

struct PushCase {
    const char* name;
    int dx;
    int dy;
};

TEST_F(X11TapTest, PushesStopWhereTheClampStops) {
    engage(window);
    const Point centre{window.x + 320, window.y + 200};
    const std::vector<PushCase> pushes{
        {"left", -2000, 0},      {"right", 2000, 0},     {"up", 0, -2000},          {"down", 0, 2000},
        {"downRight", 900, 700}, {"upLeft", -700, -900}, {"shallowRight", 1500, 3}, {"steepUp", 2, -1500}};
    for (const auto& push : pushes) {
        SCOPED_TRACE(push.name);
        session->warpTo(centre);
        session->moveBy(push.dx, push.dy);
        const Point expected = Geometry::clamp({centre.x + push.dx, centre.y + push.dy}, window);
        EXPECT_EQ(session->pointer(), expected);
    }
}

TEST_F(X11TapTest, AWindowHangingOffTheScreenIsHeldByBarriersToo) {
    // As xfwm4 places a window whose shadow lies inside it: its top-left corner off the screen.
    const Rect offTopLeft{-26, -23, 700, 500};
    engage(offTopLeft);
    EXPECT_TRUE(tap->hasBarriers()) << "the server refused barriers at negative positions";
    const Rect visible{0, 0, 674, 477};
    for (const auto& [dx, dy] : {std::pair{3000, 0}, {0, 3000}, {-3000, 0}, {0, -3000}, {1400, 1400}}) {
        session->warpTo({300, 200});
        session->moveBy(dx, dy);
        EXPECT_TRUE(inside(session->pointer(), visible)) << dx << "," << dy;
    }
}

TEST_F(X11TapTest, EngagePullsTheStrayPointerIn) {
    session->moveTo(100, 100);
    (void)session->pointer();
    engage(window);
    EXPECT_EQ(session->pointer(), (Point{window.x, window.y}));
}

TEST_F(X11TapTest, AbsoluteMotionsOutsideAreWarpedBack) {
    engage(window);
    const std::vector<Point> targets{{50, 400}, {1800, 400}, {600, 20}, {600, 1000}, {5, 5}, {1919, 1079}};
    for (const Point target : targets) {
        SCOPED_TRACE(testing::Message() << "to " << target.x << "," << target.y);
        session->moveTo(int(target.x), int(target.y));
        session->flush();
        EXPECT_TRUE(pointerBecomes(Geometry::clamp(target, window)))
            << "pointer at " << session->pointer().x << "," << session->pointer().y;
    }
    EXPECT_GT(tap->stats().warps, 0U);
}

/// The tap that looks at synthetic motion which may have left instead of bringing it back on
/// the server.
class X11LookingTapTest : public X11TapTest {
protected:
    X11LookingTapTest() { options.bringInWithoutLooking = false; }
};

// Synthetic motion may be absolute, which the barriers do not stop, and its raw event does not
// say so. Relative, the barriers hold it; absolute, it goes where the raw values say. When both
// are inside, nothing needs a look; anything else still does.
TEST_F(X11LookingTapTest, SyntheticMotionThatCannotHaveLeftIsNotLookedAt) {
    engage(window);
    settle();
    struct Step {
        const char* what;
        std::function<void()> move;
        bool isLookedAt;
        Point expected;
    };
    const std::vector<Step> steps{
        {"absolute, inside",
         [&] { session->moveTo(int(window.x) + 10, int(window.y) + 20); },
         false,
         {window.x + 10, window.y + 20}},
        {"absolute, on the far corner",
         [&] { session->moveTo(int(window.x + window.width) - 1, int(window.y + window.height) - 1); },
         false,
         {window.x + window.width - 1, window.y + window.height - 1}},
        {"relative, whose values lie outside",
         [&] { session->moveBy(-30, -20); },
         true,
         {window.x + window.width - 31, window.y + window.height - 21}},
        {"absolute, outside", [&] { session->moveTo(50, 50); }, true, {window.x, window.y}},
        {"absolute, off the screen",
         [&] { session->moveTo(5000, 300); },
         true,
         {window.x + window.width - 1, 300}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const auto before = tap->stats().positionQueries;
        step.move();
        settle();
        EXPECT_TRUE(pointerBecomes(step.expected))
            << "pointer at " << session->pointer().x << "," << session->pointer().y;
        EXPECT_EQ(tap->stats().positionQueries > before, step.isLookedAt);
    }
}

/// The tap with no looks now and then at synthetic motion, so that every look counted is one
/// the motion asked for.
class X11NoSampleTapTest : public X11TapTest {
protected:
    X11NoSampleTapTest() { options.sampleEvery.reset(); }
};

// Synthetic motion that may have left is not looked at: the server moves the pointer back in
// from where an absolute move would have put it, which leaves a relative move held inside
// untouched, and a sweep brings it in from wherever else it went, as when an absolute and a
// relative move come together. Each ends on the nearest point inside.
struct NoLookCase {
    const char* name;
    Point to;    // the absolute move, from the window's top-left corner; none when NaN
    Point by;    // then a relative move
    Point ends;  // where the pointer ends, likewise
};

TEST_F(X11NoSampleTapTest, SyntheticMotionThatMayHaveLeftIsBroughtBackWithoutALook) {
    engage(window);
    settle();
    const double right = window.width - 1;
    const double bottom = window.height - 1;
    const double none = std::nan("");
    const std::vector<NoLookCase> cases{
        {"absolute, left", {-250, 180}, {0, 0}, {0, 180}},
        {"absolute, above and right", {700, -100}, {0, 0}, {right, 0}},
        {"absolute, off the screen", {5000, 100}, {0, 0}, {right, 100}},
        {"relative, whose values lie outside", {none, none}, {-30, -20}, {290, 180}},
        {"absolute left, then relative in the same burst", {-250, 180}, {-20, 10}, {0, 190}},
        {"absolute right, then relative", {700, 180}, {20, -10}, {right, 170}},
        {"absolute above, then relative", {300, -150}, {10, -10}, {310, 0}},
        {"absolute below, then relative", {300, 500}, {-10, 20}, {290, bottom}},
        {"absolute above left, then relative", {-200, -150}, {-30, -30}, {0, 0}},
        {"absolute to the screen's corner, then relative", {5000, 5000}, {-1, -1}, {right, bottom}},
    };
    for (const NoLookCase& c : cases) {
        SCOPED_TRACE(c.name);
        session->warpTo({window.x + 320, window.y + 200});
        settle();
        const X11EventTap::Stats before = tap->stats();
        if (!std::isnan(c.to.x)) session->moveTo(int(window.x + c.to.x), int(window.y + c.to.y));
        if (c.by != Point{0, 0}) session->moveBy(int(c.by.x), int(c.by.y));
        session->flush();
        EXPECT_TRUE(pointerBecomes({window.x + c.ends.x, window.y + c.ends.y}))
            << "pointer at " << session->pointer().x - window.x << "," << session->pointer().y - window.y;
        EXPECT_EQ(tap->stats().positionQueries, before.positionQueries);
        EXPECT_EQ(tap->stats().warps, before.warps);
    }
}

/// The tap looking once at every synthetic move that may have left.
class X11SamplingTapTest : public X11TapTest {
protected:
    X11SamplingTapTest() { options.sampleEvery = std::chrono::milliseconds(0); }
};

// After a batch of motion that needed nothing, or of synthetic motion a look showed relative,
// the socket may wait a moment to be read together with what follows; after an absolute move
// out, never, as the next one may be out as well.
TEST_F(X11SamplingTapTest, OnlyMotionThatStayedInsideLetsTheNextWait) {
    engage(window);
    settle();
    struct Step {
        const char* what;
        std::function<void()> move;
        bool waits;
    };
    const std::vector<Step> steps{
        {"absolute, inside", [&] { session->moveTo(int(window.x) + 10, int(window.y) + 20); }, true},
        {"relative, whose values lie outside", [&] { session->moveBy(-30, -20); }, true},
        {"absolute, outside", [&] { session->moveTo(50, 50); }, false},
        {"relative again", [&] { session->moveBy(25, 15); }, true},
        {"a key, no motion",
         [&] {
             session->key(kLetterA, true);
             session->key(kLetterA, false);
         },
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        session->warpTo({window.x + 320, window.y + 200});
        settle();
        const auto before = tap->stats().holdOffs;
        step.move();
        settle();
        EXPECT_EQ(tap->stats().holdOffs > before, step.waits);
        EXPECT_TRUE(pumpUntil([&] { return inside(session->pointer(), window); }));
    }
}

TEST_F(X11TapTest, AMovedRectangleHoldsAtOnceAndPullsInAPointerLeftOutside) {
    aMovedRectangleHoldsAtOnce();
}

// Relative motion is not even listened to while the barriers hold it, so only the tap's own
// look can find a pointer the move left outside.
TEST_F(X11RelativeTapTest, AMovedRectangleHoldsAtOnceAndPullsInAPointerLeftOutside) {
    aMovedRectangleHoldsAtOnce();
}

// A dragged window moves its area a few pixels at a time. The tap knows the pointer is in the
// old area, so the server itself carries a pointer in a strip the area left along with the
// edge, in the same write as the new barriers: no look at the pointer, and no pointer left
// outside.
struct SmallMoveCase {
    const char* name;
    double dx, dy, dw, dh;  // from the window's area to the new one
    Point pointer;          // where the pointer is in the old area, relative to its top-left
    Point expected;         // where it is afterwards, likewise
    bool isLookedAt;        // too far a move: the pointer is read and put at the nearest point
};

class X11SmallMoveTest : public X11TapTest, public testing::WithParamInterface<SmallMoveCase> {};

TEST_P(X11SmallMoveTest, APointerLeftBehindIsCarriedInWithoutALook) {
    const SmallMoveCase& c = GetParam();
    engage(window);
    ASSERT_TRUE(tap->hasBarriers());
    session->warpTo({window.x + c.pointer.x, window.y + c.pointer.y});
    (void)session->pointer();
    const auto queries = tap->stats().positionQueries;
    const Rect moved{window.x + c.dx, window.y + c.dy, window.width + c.dw, window.height + c.dh};
    engage(moved);
    EXPECT_EQ(session->pointer(), (Point{window.x + c.expected.x, window.y + c.expected.y}));
    EXPECT_EQ(tap->stats().positionQueries - queries, c.isLookedAt ? 1U : 0U);
    // Held in the new place from every side.
    const Point middle{moved.x + std::floor(moved.width / 2), moved.y + std::floor(moved.height / 2)};
    for (const auto& [dx, dy] : {std::pair{-3000, 0}, {3000, 0}, {0, -3000}, {0, 3000}, {2000, 1500}}) {
        session->warpTo(middle);
        session->moveBy(dx, dy);
        EXPECT_TRUE(inside(session->pointer(), moved)) << "pushed by " << dx << "," << dy;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11SmallMoveTest,
    testing::Values(SmallMoveCase{"rightOnTheLeftEdge", 2, 0, 0, 0, {0, 100}, {2, 100}, false},
                    SmallMoveCase{"rightOneInside", 2, 0, 0, 0, {1, 100}, {3, 100}, false},
                    SmallMoveCase{"leftOnTheRightEdge", -3, 0, 0, 0, {639, 100}, {636, 100}, false},
                    SmallMoveCase{"dragStepAtTheCorner", 2, 1, 0, 0, {0, 0}, {2, 1}, false},
                    SmallMoveCase{"upOnTheBottomEdge", 0, -5, 0, 0, {320, 399}, {320, 394}, false},
                    SmallMoveCase{"shrunkTopLeft", 4, 4, -8, -8, {0, 0}, {4, 4}, false},
                    SmallMoveCase{"shrunkBottomRight", 4, 4, -8, -8, {639, 399}, {635, 395}, false},
                    SmallMoveCase{"grownLeavesItAlone", -4, -4, 8, 8, {0, 0}, {0, 0}, false},
                    SmallMoveCase{"notInTheStrip", 2, 1, 0, 0, {320, 200}, {320, 200}, false},
                    SmallMoveCase{"farMoveIsLookedAt", 40, 0, 0, 0, {5, 100}, {40, 100}, true}),
    CaseName{});

TEST_F(X11TapTest, HeldModifierLetsThePointerOutAndReleasingItClampsAgain) {
    holdToReleaseLetsOutAndClampsAgain();
}

// A mouse inside a confined window is not even listened to: letting go of the release key
// with the pointer outside must bring its motion back.
TEST_F(X11RelativeTapTest, HeldModifierLetsThePointerOutAndReleasingItClampsAgain) {
    holdToReleaseLetsOutAndClampsAgain();
}

TEST_F(X11TapTest, AMoveMadeWhileTheModifierWasHeldIsNoStrayWhenTheKeyComesUpInTheSameBatch) {
    Point nearRight;
    ASSERT_TRUE(holdReleaseKeyNearTheRightEdge(nearRight));
    const auto warpsBefore = tap->stats().warps;

    // The move and the key release reach the tap together, in that order.
    session->moveBy(100, 0);
    session->key(kAltL, false);
    settle();
    ASSERT_TRUE(tap->hasBarriers());
    syncTap();
    // Not clamped as a stray move: brought in once, as the key came up.
    EXPECT_EQ(session->pointer(), (Point{window.x + window.width - 1, nearRight.y}));
    EXPECT_EQ(engine->timesFoundOutside(), 0);
    EXPECT_EQ(tap->stats().warps, warpsBefore + 1);
}

TEST_F(X11TapTest, DisengageRemovesEveryBarrier) {
    engage(window);
    ASSERT_TRUE(tap->hasBarriers());
    engine->disengage();
    EXPECT_FALSE(tap->hasBarriers());
    syncTap();
    const Point centre{window.x + 320, window.y + 200};
    for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{-500, 0}, {900, 0}, {0, -300}, {0, 500}}) {
        SCOPED_TRACE(testing::Message() << "by " << dx << "," << dy);
        session->warpTo(centre);
        session->moveBy(dx, dy);
        EXPECT_EQ(session->pointer(), (Point{centre.x + dx, centre.y + dy}));
    }
}

struct ChordCase {
    const char* name;
    std::uint8_t modifier;
    bool reported;
};

TEST_F(X11TapTest, TabChordWithAltOrSuperIsAnAppSwitch) {
    engage(window);
    const std::vector<ChordCase> chords{{"alt", kAltL, true},
                                        {"super", kSuperL, true},
                                        {"control", kControlL, false},
                                        {"shift", kShiftL, false}};
    for (const auto& chord : chords) {
        SCOPED_TRACE(chord.name);
        const int before = appSwitches;
        session->key(chord.modifier, true);
        session->key(kTab, true);
        session->key(kTab, false);
        session->key(chord.modifier, false);
        // A chord that surely counts follows, so a wrongly counted one shows up as two.
        session->key(kAltL, true);
        session->key(kTab, true);
        session->key(kTab, false);
        session->key(kAltL, false);
        session->flush();
        const int expected = before + (chord.reported ? 2 : 1);
        EXPECT_TRUE(pumpUntil([&] { return appSwitches >= expected; }));
        settle();
        EXPECT_EQ(appSwitches, expected);
    }
}

TEST_F(X11TapTest, KilledConfiningProcessLeavesThePointerFree) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const std::string rect[] = {std::to_string(int(window.x)), std::to_string(int(window.y)),
                                std::to_string(int(window.width)), std::to_string(int(window.height))};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(HALTERBY_CONFINE_CHILD, HALTERBY_CONFINE_CHILD, session->display().c_str(), rect[0].c_str(),
                rect[1].c_str(), rect[2].c_str(), rect[3].c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string said;
    pollfd pfd{out[0], POLLIN, 0};
    while (said.find("engaged") == std::string::npos && ::poll(&pfd, 1, 10000) > 0) {
        char buffer[64];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    ASSERT_NE(said.find("engaged"), std::string::npos) << "the confining child did not start";

    const Point centre{window.x + 320, window.y + 200};
    session->moveTo(int(centre.x), int(centre.y));
    session->moveBy(1000, 0);
    EXPECT_EQ(session->pointer(), (Point{window.x + window.width - 1, centre.y}))
        << "the child did not confine";

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The server drops the barriers as it handles the closed connection, which it does in
    // its own time relative to this client's requests: the first push after that goes free.
    EXPECT_TRUE(pumpUntil([&] {
        session->warpTo(centre);
        session->moveBy(1000, 0);
        return session->pointer() == Point{centre.x + 1000, centre.y};
    })) << "the dead process's barriers stayed";
}

TEST_F(X11TapTest, LostServerIsReportedAndLeavesTheEngineUsable) {
    engage(window);
    bool lost = false;
    tap->onConnectionLost = [&] { lost = true; };
    session->killServer();
    EXPECT_TRUE(pumpUntil([&] { return lost; }));
    // Everything still answers, without effect.
    engine->disengage();
    engage(window);
    tap->warp({10, 10});
    EXPECT_FALSE(tap->cursorLocation().has_value());
    engine->uninstallTap();
    const auto lines = sink.messages("engine");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("Lost the connection to X display");
    }));
}

/// Records what the tap hands over, without an engine in between.
class X11TapEventsTest : public X11TapTest {
protected:
    // Every synthetic move is handed over, also those that show they stayed inside.
    X11TapEventsTest() { options.lookAtEverySyntheticMove = true; }

    struct Seen {
        std::uint32_t type;
        TapEvent event;
    };

    void SetUp() override {
        X11TapTest::SetUp();
        if (IsSkipped()) return;
        engine->uninstallTap();
        ASSERT_TRUE(
            tap->create(ConfinementEngine::eventsOfInterest, [this](std::uint32_t type, TapEvent& event) {
                seen.push_back({type, event});
                if (rewrite) rewrite(event);
                return TapVerdict::pass;
            }));
        tap->setEnabled(true);
        // Pointer events are only handed over while something is confined, and motion is
        // only listened to from then on.
        tap->confine({0, 0, 1920, 1080});
        syncTap();
    }

    /// The types seen since the last call.
    std::vector<std::uint32_t> takeTypes() {
        settle();
        std::vector<std::uint32_t> types;
        for (const auto& s : seen) types.push_back(s.type);
        last = seen.empty() ? std::optional<Seen>{} : std::optional<Seen>{seen.back()};
        seen.clear();
        return types;
    }

    std::vector<Seen> seen;
    std::optional<Seen> last;
    std::function<void(TapEvent&)> rewrite;  // what the callback does to each event
};

TEST_F(X11TapEventsTest, RawEventsBecomeTappedEvents) {
    session->moveTo(700, 500);
    EXPECT_EQ(takeTypes(), std::vector<std::uint32_t>{et::mouseMoved});
    EXPECT_EQ(last->event.location, (Point{700, 500}));

    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<std::uint32_t> types;
    };
    const std::vector<Step> steps{
        {"leftPress", [&] { session->button(1, true); }, {et::leftMouseDown}},
        {"leftDrag", [&] { session->moveBy(10, 0); }, {et::leftMouseDragged}},
        {"leftRelease", [&] { session->button(1, false); }, {et::leftMouseUp}},
        {"rightPress", [&] { session->button(3, true); }, {et::rightMouseDown}},
        {"rightDrag", [&] { session->moveBy(0, 10); }, {et::rightMouseDragged}},
        {"rightRelease", [&] { session->button(3, false); }, {et::rightMouseUp}},
        {"middleClick",
         [&] {
             session->button(2, true);
             session->button(2, false);
         },
         {et::otherMouseDown, et::otherMouseUp}},
        {"backButtonDrag",
         [&] {
             session->button(8, true);
             session->moveBy(-5, -5);
         },
         {et::otherMouseDown, et::otherMouseDragged}},
        {"backButtonRelease", [&] { session->button(8, false); }, {et::otherMouseUp}},
        {"wheelIsNotTapped",
         [&] {
             session->button(4, true);
             session->button(4, false);
         },
         {}},
        {"moveAfterRelease", [&] { session->moveBy(1, 1); }, {et::mouseMoved}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(takeTypes(), step.types);
    }
    EXPECT_EQ(last->event.location, (Point{706, 506}));
}

TEST_F(X11TapEventsTest, BarrierIsReleasedOnlyForAMoveThatWouldPassUntouched) {
    const Rect box{400, 300, 600, 400};
    // Hits are heard while a hold-to-release key is down; with one of two down the barriers stay.
    tap->setHoldToReleaseMask(ef::command | ef::option);
    session->key(kAltL, true);
    settle();
    tap->confine(box);
    syncTap();
    const Point start{900, 500};
    session->warpTo(start);
    // A callback that clamps, as the engine does while confining: the barrier holds.
    rewrite = [&](TapEvent& event) { event.location = Geometry::clamp(event.location, box); };
    for (int push = 0; push < 3; ++push) {
        session->moveBy(300, 0);
        settle();
        EXPECT_EQ(session->pointer(), (Point{999, 500}));
    }
    EXPECT_GT(tap->stats().barrierHits, 0U);
    EXPECT_EQ(tap->stats().barrierReleases, 0U);

    // A callback that lets the move pass untouched: the hit releases the barrier, and the
    // next push goes through.
    rewrite = nullptr;
    session->moveBy(300, 0);
    settle();
    EXPECT_GT(tap->stats().barrierReleases, 0U);
    session->moveBy(300, 0);
    EXPECT_EQ(session->pointer(), (Point{1299, 500}));
}

TEST_F(X11TapEventsTest, KeysCarryVirtualKeyCodesAndModifierFlags) {
    struct KeyCase {
        const char* name;
        std::vector<std::uint8_t> held;
        std::uint8_t key;
        std::int64_t keyCode;
        std::uint64_t flags;
    };
    const std::vector<KeyCase> cases{
        {"tab", {}, kTab, 48, 0},
        {"altTab", {kAltL}, kTab, 48, ef::option},
        {"superTab", {kSuperL}, kTab, 48, ef::command},
        {"controlShiftA", {kControlL, kShiftL}, 38, 0, ef::control | ef::shift},
        {"escape", {}, 9, 53, 0},
        {"space", {}, 65, 49, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto k : c.held) session->key(k, true);
        (void)takeTypes();
        session->key(c.key, true);
        session->key(c.key, false);
        EXPECT_EQ(takeTypes(), std::vector<std::uint32_t>{et::keyDown});
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->event.keyCode, c.keyCode);
        EXPECT_EQ(last->event.flags, c.flags);
        for (const auto k : c.held) session->key(k, false);
        (void)takeTypes();
    }
}

struct RefusalCase {
    const char* name;
    bool useMissingDisplay;
    bool isWayland;
    const char* reason;
};

class X11TapRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(X11TapRefusalTest, InstallFailsWithTheEngineMessage) {
    const auto& c = GetParam();
    // A display number with no server behind it.
    int free = 4242;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(free))) ++free;
    DisplayEnvironment env{c.useMissingDisplay ? ":" + std::to_string(free) : ":0", c.isWayland};
    if (!c.useMissingDisplay && !c.isWayland) env.display.clear();
    halterby::sim::SimLogSink sink;
    const halterby::Log log(sink);
    X11EventTap tap(env, log);
    ConfinementEngine engine(tap, log);
    EXPECT_FALSE(engine.installTap());
    EXPECT_FALSE(engine.isTapInstalled.get());
    EXPECT_EQ(engine.lastError(),
              "Couldn't install the event tap: this session does not let Halterby hold the pointer.");
    const auto lines = sink.messages("engine");
    ASSERT_GE(lines.size(), 2U);
    EXPECT_NE(lines.front().find(c.reason), std::string::npos) << lines.front();
    EXPECT_TRUE(lines[lines.size() - 2].starts_with("X11 event tap refused: ")) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "Event tap not installed: this session does not let Halterby hold the pointer");
    EXPECT_EQ(tap.connection(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, X11TapRefusalTest,
                         testing::Values(RefusalCase{"noServer", true, false, "Cannot connect to X display"},
                                         RefusalCase{"noDisplay", false, false, "DISPLAY is not set"},
                                         RefusalCase{"wayland", false, true, "Wayland session"}),
                         CaseName{});

}  // namespace
