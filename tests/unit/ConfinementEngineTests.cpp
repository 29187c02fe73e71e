/*
 * Drives the confinement engine through a simulated event tap and log sink, and checks what it
 * does to mouse and key events, to the cursor and to its own observable state. The fixture
 * installs the tap; a test then typically engages a rectangle, sends events through the tap and
 * compares the verdict and location that come back with the warps and confinements the tap
 * recorded. Those recordings pile up from the first engage on, so a test that counts them first
 * places the cursor inside or clears the list. The recurring rectangle at 100,100 sized 200x100
 * has 299,199 as its last inside point, because its right and bottom edges are excluded.
 */
#include <gtest/gtest.h>

#include "tests/support/CaseName.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ConfinementEngine.h"
#include "platform/sim/SimEventTap.h"
#include "platform/sim/SimLogSink.h"

namespace et = halterby::eventtype;
namespace ef = halterby::eventflag;
using halterby::ConfinementEngine;
using halterby::MouseButtons;
using halterby::Point;
using halterby::Rect;
using halterby::TapEvent;
using halterby::TapVerdict;

namespace {

// Gives a test its own tap, sink and engine, with the tap already installed and one install
// message already logged. Tests of a failing install therefore build their own objects instead of
// using this fixture.
class EngineTest : public testing::Test {
protected:
    // Declaration order matters here: the log writes into the sink and the engine works on the tap
    // and the log, so they must be constructed before the engine and destroyed after it.
    halterby::sim::SimEventTap tap;
    halterby::sim::SimLogSink sink;
    halterby::Log log{sink};
    ConfinementEngine engine{tap, log};
    int appSwitches = 0;

    void SetUp() override {
        // Counts reported app-switch chords, so a test can tell no report from one or several.
        engine.onIntentionalAppSwitch = [this] { ++appSwitches; };
        // A fatal assertion, because an event sent without an installed tap would say nothing
        // about the engine.
        ASSERT_TRUE(engine.installTap());
    }

    /// Delivers through the tap as the system would.
    halterby::sim::SimEventTap::Outcome send(std::uint32_t type, Point at, std::uint64_t flags = 0,
                                             std::int64_t keyCode = 0) {
        // The event may come back altered: the outcome carries the verdict together with the
        // location the engine left in it, and the tests check both.
        auto outcome = tap.deliver(TapEvent{type, keyCode, flags, at});
        EXPECT_TRUE(outcome.has_value());
        // If nothing was delivered, the expectation above has already failed the test; the
        // substitute outcome only lets the caller go on without reading an empty optional.
        return outcome.value_or(halterby::sim::SimEventTap::Outcome{TapVerdict::pass, {}});
    }
};

// SetUp has already installed the tap, so the call here is the second one. It must report success
// without creating another tap or logging again, which is why one creation and one message are
// expected.
TEST_F(EngineTest, InstallsOnceAndLogs) {
    EXPECT_TRUE(engine.isTapInstalled.get());
    EXPECT_EQ(tap.mask, ConfinementEngine::eventsOfInterest);
    EXPECT_TRUE(tap.enabled);
    EXPECT_TRUE(engine.installTap());
    EXPECT_EQ(tap.createCount, 1);
    EXPECT_EQ(sink.messages("engine"), std::vector<std::string>{"Event tap installed"});
    EXPECT_EQ(sink.entries.front().subsystem, "org.halterby.Halterby");
}

// Rebuilds the mask independently, one bit per event type at the position of the type's number.
// Equality catches a missing type, which the tap would not be asked for, as well as an extra one.
TEST(EngineMask, CoversExactlyTheTappedTypes) {
    std::uint64_t mask = 0;
    for (const std::uint32_t type : {et::leftMouseDown, et::leftMouseUp, et::rightMouseDown, et::rightMouseUp,
                                     et::mouseMoved, et::leftMouseDragged, et::rightMouseDragged, et::keyDown,
                                     et::otherMouseDown, et::otherMouseUp, et::otherMouseDragged}) {
        mask |= std::uint64_t{1} << type;
    }
    EXPECT_EQ(mask, ConfinementEngine::eventsOfInterest);
}

// Walks one engine through a refused and then a granted install. The refusal must leave the
// installed flag false, set an error sentence for display and log a differently worded message;
// the later success must clear the stored error, or a solved problem would still be shown.
TEST(EngineInstall, RefusalSetsErrorAndLogsThenSuccessClearsIt) {
    halterby::sim::SimEventTap tap;
    halterby::sim::SimLogSink sink;
    const halterby::Log log(sink);
    ConfinementEngine engine(tap, log);
    tap.refuseCreation = true;
    EXPECT_FALSE(engine.installTap());
    EXPECT_FALSE(engine.isTapInstalled.get());
    EXPECT_EQ(engine.lastError(),
              "Couldn't install the event tap: this session does not let Halterby hold the pointer.");
    // Asserts the size before indexing, and also proves that one failed attempt writes one entry.
    ASSERT_EQ(sink.entries.size(), 1U);
    EXPECT_EQ(sink.entries[0].level, halterby::LogLevel::error);
    EXPECT_EQ(sink.entries[0].category, "engine");
    EXPECT_EQ(sink.entries[0].message,
              "Event tap not installed: this session does not let Halterby hold the pointer");

    tap.refuseCreation = false;
    EXPECT_TRUE(engine.installTap());
    EXPECT_FALSE(engine.lastError().has_value());
    EXPECT_TRUE(engine.isTapInstalled.get());
}

// With the tap installed but no rectangle engaged, even a far-off point such as 5000,-5000 must
// come back unmoved and without a warp. The chord report does not depend on confinement, so
// command with tab is still counted.
TEST_F(EngineTest, WithoutRectangleEverythingPassesButChordIsReported) {
    for (const std::uint32_t type :
         {et::mouseMoved, et::leftMouseDown, et::leftMouseUp, et::rightMouseDragged}) {
        const auto out = send(type, {5000, -5000});
        EXPECT_EQ(out.verdict, TapVerdict::pass);
        EXPECT_EQ(out.event.location, (Point{5000, -5000}));
    }
    EXPECT_TRUE(tap.warps.empty());
    send(et::keyDown, {0, 0}, ef::command, halterby::kTabKeyCode);
    EXPECT_EQ(appSwitches, 1);
}

struct ChordCase {
    const char* name;
    std::int64_t keyCode;
    std::uint64_t flags;
    bool reported;
};

class ChordTest : public EngineTest, public testing::WithParamInterface<ChordCase> {};

// Checks that a reported chord is let through with its location unchanged, although 900,900 lies
// far outside the engaged rectangle. Cases that are not reported only have their verdict and count
// checked here; that they are clamped is covered by the next test.
TEST_P(ChordTest, ReportsTabWithCommandOrOption) {
    const auto& c = GetParam();
    engine.engage({100, 100, 200, 100});
    // Engaging may already have warped the cursor, so the list is emptied to leave only what the
    // key event causes.
    tap.warps.clear();
    // Far outside: the chord passes untouched even while confining.
    const auto out = send(et::keyDown, {900, 900}, c.flags, c.keyCode);
    EXPECT_EQ(out.verdict, TapVerdict::pass);
    EXPECT_EQ(appSwitches, c.reported ? 1 : 0);
    if (c.reported) {
        EXPECT_EQ(out.event.location, (Point{900, 900}));
        EXPECT_TRUE(tap.warps.empty());
    }
}

// Command or option is enough, and additional modifiers such as shift do not prevent the report.
// Control alone, no modifier, or key code 49 instead of 48 must not count.
INSTANTIATE_TEST_SUITE_P(Cases, ChordTest,
                         testing::Values(ChordCase{"command", 48, ef::command, true},
                                         ChordCase{"option", 48, ef::option, true},
                                         ChordCase{"both", 48, ef::command | ef::option, true},
                                         ChordCase{"optionShift", 48, ef::option | ef::shift, true},
                                         ChordCase{"controlOnly", 48, ef::control, false},
                                         ChordCase{"noModifier", 48, 0, false},
                                         ChordCase{"otherKeyWithCommand", 49, ef::command, false}),
                         CaseName{});

// A key event carries a pointer location too. If it is not the chord it takes the same path as a
// move: 900,150 becomes 299,150 in the event, and the cursor is warped to the same point.
TEST_F(EngineTest, KeyDownThatIsNotTheChordIsClampedLikeAMove) {
    engine.engage({100, 100, 200, 100});
    const auto out = send(et::keyDown, {900, 150}, ef::control, 48);
    EXPECT_EQ(out.verdict, TapVerdict::pass);
    EXPECT_EQ(out.event.location, (Point{299, 150}));
    EXPECT_EQ(tap.warps.back(), (Point{299, 150}));
}

// One move or drag with the location the application should see. An expected point equal to the
// input point also means that no warp may happen.
struct MoveCase {
    const char* name;
    std::uint32_t type;
    Point at;
    Point expected;
};

class MoveTest : public EngineTest, public testing::WithParamInterface<MoveCase> {};

// Checks that the location in the event and the warp target agree, so the application and the
// visible cursor do not drift apart.
TEST_P(MoveTest, ClampsMovesAndDrags) {
    const auto& c = GetParam();
    // Starting inside keeps engage from warping, so the exact comparison of the warp list below
    // sees only the move.
    tap.cursor = {150, 150};
    engine.engage({100, 100, 200, 100});
    const auto out = send(c.type, c.at);
    EXPECT_EQ(out.verdict, TapVerdict::pass);
    EXPECT_EQ(out.event.location, c.expected);
    if (c.expected == c.at) {
        EXPECT_TRUE(tap.warps.empty());
    } else {
        EXPECT_EQ(tap.warps, std::vector<Point>{c.expected});
    }
}

// Each axis is clamped separately: the left drag to 150,500 keeps x and gets y 199, while -10,-10
// is pulled to the corner 100,100. The point 300,150 lies exactly on the right edge, 100 + 200,
// and already counts as outside, so it becomes 299.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveTest,
    testing::Values(MoveCase{"moveInside", et::mouseMoved, {150, 150}, {150, 150}},
                    MoveCase{"moveRight", et::mouseMoved, {350, 150}, {299, 150}},
                    MoveCase{"moveOntoRightEdge", et::mouseMoved, {300, 150}, {299, 150}},
                    MoveCase{"moveUpLeft", et::mouseMoved, {-10, -10}, {100, 100}},
                    MoveCase{"leftDrag", et::leftMouseDragged, {150, 500}, {150, 199}},
                    MoveCase{"rightDrag", et::rightMouseDragged, {1000, 1000}, {299, 199}},
                    MoveCase{"otherDrag", et::otherMouseDragged, {50, 150}, {100, 150}}),
    CaseName{});

// The last field of the event marks the pointer as already held by the server. The location must
// still be clamped, from 330,170 to 299,170, since the application would otherwise see a point
// outside, but a warp on top would be redundant.
TEST_F(EngineTest, AMoveHeldAtTheEdgeIsClampedWithoutAWarp) {
    tap.cursor = {299, 150};
    engine.engage({100, 100, 200, 100});
    tap.warps.clear();
    TapEvent held{et::mouseMoved, 0, 0, {330, 170}, true};
    const auto out = tap.deliver(held);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->verdict, TapVerdict::pass);
    EXPECT_EQ(out->event.location, (Point{299, 170}))
        << "the tap keeps the pointer held when the move was clamped";
    EXPECT_TRUE(tap.warps.empty()) << "the server already holds the pointer at the edge";
}

// Follows a press outside the rectangle from start to end. Neither half of the click may reach the
// application, so the engine remembers the button between the two events.
TEST_F(EngineTest, PressOutsideIsSwallowedWithItsRelease) {
    tap.cursor = {150, 150};
    engine.engage({100, 100, 200, 100});
    auto out = send(et::leftMouseDown, {50, 50});
    EXPECT_EQ(out.verdict, TapVerdict::swallow);
    // The nearest inside point to 50,50 is the corner 100,100, and the swallowed press brings the
    // cursor there.
    EXPECT_EQ(tap.warps, (std::vector<Point>{Point{100, 100}}));
    EXPECT_TRUE(engine.suppressedMouseButtons().contains(MouseButtons::left));

    // The release is swallowed even though it happens inside; nothing to warp.
    out = send(et::leftMouseUp, {150, 150});
    EXPECT_EQ(out.verdict, TapVerdict::swallow);
    EXPECT_EQ(tap.warps.size(), 1U);
    // The release uses up the remembered press. If the button stayed in the set, the release of
    // the normal click below would be swallowed as well.
    EXPECT_TRUE(engine.suppressedMouseButtons().isEmpty());

    EXPECT_EQ(send(et::leftMouseDown, {150, 150}).verdict, TapVerdict::pass);
    EXPECT_EQ(send(et::leftMouseUp, {150, 150}).verdict, TapVerdict::pass);
}

// The verdict and the warp are independent: a release that is swallowed because of its press still
// pulls the cursor from 400,150 back to 299,150.
TEST_F(EngineTest, SwallowedReleaseOutsideWarpsBackIn) {
    engine.engage({100, 100, 200, 100});
    send(et::otherMouseDown, {400, 150});
    tap.warps.clear();
    const auto out = send(et::otherMouseUp, {400, 150});
    EXPECT_EQ(out.verdict, TapVerdict::swallow);
    EXPECT_EQ(tap.warps, (std::vector<Point>{Point{299, 150}}));
}

// Swallowed presses are remembered per button. With one shared flag, the left release here would
// be swallowed in place of the right one, which would then reach the application without its
// press.
TEST_F(EngineTest, ButtonsAreTrackedSeparately) {
    engine.engage({100, 100, 200, 100});
    send(et::rightMouseDown, {50, 150});
    // The left release has no swallowed press: it passes, clamped.
    auto out = send(et::leftMouseUp, {50, 150});
    EXPECT_EQ(out.verdict, TapVerdict::pass);
    EXPECT_EQ(out.event.location, (Point{100, 150}));
    EXPECT_EQ(send(et::rightMouseUp, {150, 150}).verdict, TapVerdict::swallow);
}

// A release whose press was not swallowed has to get through even outside the rectangle, because
// the application may be waiting for it to end a click or drag. Only its location is corrected.
TEST_F(EngineTest, ReleaseWithoutSwallowedPressPassesClamped) {
    engine.engage({100, 100, 200, 100});
    const auto out = send(et::rightMouseUp, {500, 150});
    EXPECT_EQ(out.verdict, TapVerdict::pass);
    EXPECT_EQ(out.event.location, (Point{299, 150}));
    EXPECT_EQ(tap.warps.back(), (Point{299, 150}));
}

// The point 299,199 is the outermost one that still counts as inside, so an off-by-one in the
// bounds test would swallow this press.
TEST_F(EngineTest, PressInsidePassesUntouched) {
    engine.engage({100, 100, 200, 100});
    tap.warps.clear();
    const auto out = send(et::rightMouseDown, {299, 199});
    EXPECT_EQ(out.verdict, TapVerdict::pass);
    EXPECT_TRUE(tap.warps.empty());
}

// Pairs the configured hold mask with the modifier flags an event carries; the last field says
// whether the event escapes confinement.
struct HoldCase {
    const char* name;
    std::uint64_t mask;
    std::uint64_t flags;
    bool passesUntouched;
};

class HoldTest : public EngineTest, public testing::WithParamInterface<HoldCase> {};

// Sends one far-off move under each combination. While the hold applies, the event keeps 2000,2000
// and nothing is warped; otherwise it is clamped to 299,199 and the cursor follows.
TEST_P(HoldTest, HeldModifiersLetEventsThrough) {
    const auto& c = GetParam();
    engine.setHoldToReleaseMask(c.mask);
    // The tap needs the mask too, to take server-side confinement down while it is held.
    EXPECT_EQ(tap.holdToReleaseMask, c.mask);
    engine.engage({100, 100, 200, 100});
    tap.warps.clear();
    const auto out = send(et::mouseMoved, {2000, 2000}, c.flags);
    EXPECT_EQ(out.verdict, TapVerdict::pass);
    EXPECT_EQ(out.event.location, (c.passesUntouched ? Point{2000, 2000} : Point{299, 199}));
    EXPECT_EQ(tap.warps.empty(), c.passesUntouched);
}

// All bits of the mask must be down, and additional ones do no harm. A mask of zero means the
// feature is off: a bare (flags & mask) == mask would be true for zero and would let everything
// through, which featureOff guards against.
INSTANTIATE_TEST_SUITE_P(
    Cases, HoldTest,
    testing::Values(HoldCase{"optionHeld", ef::option, ef::option, true},
                    HoldCase{"optionAndShiftHeld", ef::option, ef::option | ef::shift, true},
                    HoldCase{"onlyShiftHeld", ef::option, ef::shift, false},
                    HoldCase{"featureOff", 0, ef::option, false},
                    HoldCase{"twoBitMaskOneHeld", ef::option | ef::control, ef::option, false},
                    HoldCase{"twoBitMaskBothHeld", ef::option | ef::control, ef::option | ef::control, true}),
    CaseName{});

// The press passes because of the hold, so no button is remembered. The release comes after the
// key was let go and still has to pass, since the application has seen the press.
TEST_F(EngineTest, HoldPressOutsidePassesAndItsReleasePasses) {
    engine.setHoldToReleaseMask(ef::option);
    engine.engage({100, 100, 200, 100});
    EXPECT_EQ(send(et::leftMouseDown, {50, 50}, ef::option).verdict, TapVerdict::pass);
    EXPECT_EQ(send(et::leftMouseUp, {50, 50}).verdict, TapVerdict::pass);
}

TEST_F(EngineTest, ReleaseDeliveredUnderHoldSettlesTheSwallowedPress) {
    // Otherwise the release of the next press, which the application did receive, would be
    // swallowed and leave its button stuck down.
    engine.setHoldToReleaseMask(ef::option);
    engine.engage({100, 100, 200, 100});
    EXPECT_EQ(send(et::leftMouseDown, {50, 50}).verdict, TapVerdict::swallow);
    // The hold decides the verdict, so this release passes although its press was swallowed, but
    // it must still clear the remembered button.
    EXPECT_EQ(send(et::leftMouseUp, {50, 50}, ef::option).verdict, TapVerdict::pass);
    EXPECT_EQ(send(et::leftMouseDown, {150, 150}).verdict, TapVerdict::pass);
    EXPECT_EQ(send(et::leftMouseUp, {150, 150}).verdict, TapVerdict::pass);
}

// Ending confinement resets the engine's rectangle, its flag and its remembered buttons, and lifts
// the rectangle held by the tap. The later release therefore passes at its real location 50,50
// although its press was swallowed.
TEST_F(EngineTest, DisengageEndsConfinementAndForgetsSwallowedPresses) {
    engine.engage({100, 100, 200, 100});
    send(et::leftMouseDown, {50, 50});
    engine.disengage();
    EXPECT_FALSE(engine.isConfining.get());
    EXPECT_FALSE(engine.activeRect().has_value());
    EXPECT_TRUE(engine.suppressedMouseButtons().isEmpty());
    EXPECT_FALSE(tap.confinedTo.has_value());
    const auto out = send(et::leftMouseUp, {50, 50});
    EXPECT_EQ(out.verdict, TapVerdict::pass);
    EXPECT_EQ(out.event.location, (Point{50, 50}));
    // Disengaging keeps the tap alive, so the chord can still be reported and a later engage needs
    // no new install.
    EXPECT_TRUE(tap.exists);
}

// The tap records each change of confinement. An empty record shows that a needless disengage does
// not even send a request to lift one.
TEST_F(EngineTest, DisengageWhenNotConfiningLeavesTheServerAlone) {
    engine.disengage();
    EXPECT_TRUE(tap.confinements.empty());
}

// The rectangle handed to engage, the inset applied to it, and the rectangle that should become
// active; an empty optional means that the request is ignored.
struct EngageCase {
    const char* name;
    double inset;
    Rect given;
    std::optional<Rect> expectedActive;
};

class EngageTest : public EngineTest, public testing::WithParamInterface<EngageCase> {};

// The engine's rectangle, its confining flag and the tap's own confinement must agree after each
// request, since events are clamped by the first and the pointer is held by the last.
TEST_P(EngageTest, AppliesInsetWhenItLeavesARectangle) {
    const auto& c = GetParam();
    engine.inset = c.inset;
    engine.engage(c.given);
    EXPECT_EQ(engine.activeRect(), c.expectedActive);
    EXPECT_EQ(engine.isConfining.get(), c.expectedActive.has_value());
    EXPECT_EQ(tap.confinedTo, c.expectedActive);
}

// The inset is taken off on all four sides: 10 turns 0,0 100x100 into 10,10 80x80, and -5 turns
// 10,10 20x20 into 5,5 30x30. When nothing would remain, as with 15 - 20 or 100 - 100, the given
// rectangle is used whole. One that has no width or height to begin with is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, EngageTest,
    testing::Values(EngageCase{"noInset", 0, {0, 0, 100, 100}, Rect{0, 0, 100, 100}},
                    EngageCase{"inset10", 10, {0, 0, 100, 100}, Rect{10, 10, 80, 80}},
                    EngageCase{"insetTooLargeKeepsGiven", 10, {0, 0, 15, 100}, Rect{0, 0, 15, 100}},
                    EngageCase{"insetExactlyHalfKeepsGiven", 50, {0, 0, 100, 100}, Rect{0, 0, 100, 100}},
                    EngageCase{"negativeInsetGrows", -5, {10, 10, 20, 20}, Rect{5, 5, 30, 30}},
                    EngageCase{"zeroWidthIgnored", 0, {0, 0, 0, 100}, std::nullopt},
                    EngageCase{"zeroHeightIgnored", 10, {0, 0, 100, 0}, std::nullopt}),
    CaseName{});

// An unusable rectangle must not end or replace a running confinement. The count of confinement
// calls shows that the request does not reach the tap at all.
TEST_F(EngineTest, ZeroSizedEngageKeepsEarlierState) {
    engine.engage({100, 100, 200, 100});
    const auto confinements = tap.confinements.size();
    engine.engage({0, 0, 0, 50});
    EXPECT_EQ(engine.activeRect(), (Rect{100, 100, 200, 100}));
    EXPECT_TRUE(engine.isConfining.get());
    EXPECT_EQ(tap.confinements.size(), confinements);
}

// Engaging the same rectangle again is not a shortcut: the cursor is checked on each call and
// brought in if it has strayed. The third call finds it inside, so the count stays at two.
TEST_F(EngineTest, EngagePullsStrayCursorInEveryTime) {
    tap.cursor = {10, 10};
    engine.engage({100, 100, 200, 100});
    EXPECT_EQ(tap.warps, (std::vector<Point>{Point{100, 100}}));
    tap.cursor = {600, 150};
    engine.engage({100, 100, 200, 100});
    EXPECT_EQ(tap.warps.back(), (Point{299, 150}));
    tap.cursor = {150, 150};
    engine.engage({100, 100, 200, 100});
    EXPECT_EQ(tap.warps.size(), 2U);
}

TEST_F(EngineTest, EngageLeavesTheCursorOutWhileTheHoldKeysAreDown) {
    engine.setHoldToReleaseMask(ef::command | ef::shift);
    tap.cursor = {600, 150};
    // One of two keys is not enough; all of them are.
    tap.heldModifiers = ef::command;
    engine.engage({100, 100, 200, 100});
    EXPECT_EQ(tap.warps, (std::vector<Point>{Point{299, 150}}));
    tap.cursor = {600, 150};
    // Control is down in addition to the two configured keys, which must not spoil the match.
    tap.heldModifiers = ef::command | ef::shift | ef::control;
    engine.engage({300, 300, 200, 100});
    EXPECT_EQ(tap.warps.size(), 1U) << "the user was let out on purpose";
    // The new area is still handed to the tap; only the warp is left out while the keys are held.
    EXPECT_EQ(tap.confinedTo, (Rect{300, 300, 200, 100}));
    // Let go: the next move is clamped as usual.
    tap.heldModifiers = 0;
    EXPECT_EQ(send(et::mouseMoved, {600, 150}).event.location, (Point{499, 300}));
}

// If the cursor position cannot be read, there is no point to clamp. Confinement starts all the
// same, and later events bring the pointer in.
TEST_F(EngineTest, EngageWithUnreadableCursorDoesNotWarp) {
    tap.cursorReadable = false;
    engine.engage({100, 100, 200, 100});
    EXPECT_TRUE(tap.warps.empty());
    EXPECT_TRUE(engine.isConfining.get());
}

// A barrier stops the pointer from either side: raised around a pointer still outside, it
// would keep the pointer out.
TEST_F(EngineTest, TheCursorGoesInBeforeTheTapHoldsIt) {
    // The journal keeps warps and confinements in one sequence, which the separate lists cannot
    // show. Both the first engage and the switch to another area must warp first; the second one
    // takes 10,500 to 300,399.
    tap.cursor = {600, 150};
    engine.engage({100, 100, 200, 100});
    EXPECT_EQ(tap.journal, (std::vector<std::string>{"warp", "confine"}));
    tap.journal.clear();
    tap.cursor = {10, 500};
    engine.engage({300, 300, 200, 100});
    EXPECT_EQ(tap.journal, (std::vector<std::string>{"warp", "confine"}));
    EXPECT_EQ(tap.warps.back(), (Point{300, 399}));
}

// Some taps move the pointer inside as part of confining. For such a tap the engine leaves out
// both the position query and its own warp, even though 101,150 lies just outside the new area
// starting at x 102.
TEST_F(EngineTest, ATapThatBringsThePointerInItselfIsNotAskedWhereItIs) {
    tap.cursor = {600, 150};
    engine.engage({100, 100, 200, 100});
    tap.journal.clear();
    const int reads = tap.cursorReads;
    tap.bringsPointerIn = true;
    tap.cursor = {101, 150};
    engine.engage({102, 100, 200, 100});
    EXPECT_EQ(tap.journal, (std::vector<std::string>{"confine"}));
    EXPECT_EQ(tap.cursorReads, reads);
    EXPECT_EQ(tap.confinedTo, (Rect{102, 100, 200, 100}));
}

// Hands a case's action the running fixture's objects. The case table is built without a fixture
// at hand, so its lambdas capture nothing and receive these references when they are called.
struct Scene {
    halterby::sim::SimEventTap& tap;
    ConfinementEngine& engine;
};

// An action to run while an area is held, with the warps it should cause after the first engage
// and the number of strays it should add.
struct StrayCase {
    const char* name;
    std::function<void(Scene)> act;  // with the area 100,100 200x100 held, cursor at 150,150
    std::vector<Point> warps;
    int foundOutside;  // counted as found outside while held
};

class StrayTest : public EngineTest, public testing::WithParamInterface<StrayCase> {};

// Separates bringing the pointer in from counting it as a stray. Each stray raises the counter,
// but only the first is logged, so a pointer that keeps getting out cannot flood the log.
TEST_P(StrayTest, APointerOutsideIsBroughtInAndTheFirstStrayLogged) {
    const auto& c = GetParam();
    engine.setHoldToReleaseMask(ef::shift);
    tap.cursor = {150, 150};
    engine.engage({100, 100, 200, 100});
    tap.warps.clear();
    c.act({tap, engine});
    EXPECT_EQ(tap.warps, c.warps);
    EXPECT_EQ(engine.timesFoundOutside(), c.foundOutside);
    const auto logged = sink.messages("engine");
    const auto strays = std::count_if(logged.begin(), logged.end(), [](const std::string& m) {
        return m.starts_with("The pointer was found outside the area while it was held");
    });
    EXPECT_EQ(strays, c.foundOutside > 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrayTest,
    testing::Values(StrayCase{"sameAreaAgainWithThePointerOut",
                              [](Scene s) {
                                  // The area is unchanged, so the pointer should have been inside
                                  // it already; finding it at 700,50 counts as a stray and it goes
                                  // back to 299,100.
                                  s.tap.cursor = {700, 50};
                                  s.engine.engage({100, 100, 200, 100});
                              },
                              {{299, 100}},
                              1},
                    StrayCase{"movesOutLoggedOnce",
                              [](Scene s) {
                                  // Two moves outside give two warps and a count of two, but still
                                  // a single log entry.
                                  s.tap.deliver({et::mouseMoved, 0, 0, {350, 150}});
                                  s.tap.deliver({et::mouseMoved, 0, 0, {350, 160}});
                              },
                              {{299, 150}, {299, 160}},
                              2},
                    StrayCase{"pressOutside",
                              [](Scene s) {
                                  s.tap.deliver({et::leftMouseDown, 0, 0, {50, 50}});
                              },
                              {{100, 100}},
                              1},
                    StrayCase{"holdKeysLetGoOutside",
                              [](Scene s) {
                                  // The user was allowed out by the hold keys, so letting go
                                  // brings the pointer back to 299,199 without counting a stray.
                                  s.tap.cursor = {900, 700};
                                  s.tap.deliverHoldToReleaseLetGo();
                              },
                              {{299, 199}},
                              0},
                    StrayCase{
                        "holdKeysLetGoInside", [](Scene s) { s.tap.deliverHoldToReleaseLetGo(); }, {}, 0},
                    StrayCase{"anotherAreaIsNoStray",
                              [](Scene s) {
                                  // The pointer has not escaped when a different area is engaged;
                                  // it simply has not been brought into the new one yet.
                                  s.tap.cursor = {10, 10};
                                  s.engine.engage({400, 400, 50, 50});
                              },
                              {{400, 400}},
                              0},
                    StrayCase{"heldAtTheEdgeByTheServer",
                              [](Scene s) {
                                  // The event says the server is holding the pointer at the edge,
                                  // so the point 320,150 is neither a stray nor a reason to warp.
                                  s.tap.deliver({et::mouseMoved, 0, 0, {320, 150}, true});
                              },
                              {},
                              0}),
    CaseName{});

// Without an active rectangle there is nowhere to bring the pointer back to, so the notice must be
// harmless.
TEST_F(EngineTest, LettingGoOfTheHoldKeysWhileNotConfiningWarpsNothing) {
    tap.cursor = {900, 700};
    ASSERT_TRUE(tap.deliverHoldToReleaseLetGo().has_value());
    EXPECT_TRUE(tap.warps.empty());
}

// The system can switch a tap off after a timeout or on user input and announces it with one of
// these two types. The engine has to enable the tap again in response, or confinement would
// silently stop.
TEST_F(EngineTest, TapDisabledNoticeReEnablesAndPasses) {
    for (const std::uint32_t type : {et::tapDisabledByTimeout, et::tapDisabledByUserInput}) {
        const auto out = tap.deliverDisabledNotice(type);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->verdict, TapVerdict::pass);
        EXPECT_TRUE(tap.enabled);
    }
}

// Uninstalling includes everything disengage does, then removes the tap. The second half checks
// that repeating it invalidates nothing twice and that a new install creates a second tap.
TEST_F(EngineTest, UninstallDisengagesAndDestroysTap) {
    engine.engage({100, 100, 200, 100});
    engine.uninstallTap();
    EXPECT_FALSE(engine.isTapInstalled.get());
    EXPECT_FALSE(engine.isConfining.get());
    EXPECT_FALSE(engine.activeRect().has_value());
    EXPECT_FALSE(tap.exists);
    EXPECT_FALSE(tap.confinedTo.has_value());
    EXPECT_EQ(tap.invalidateCount, 1);
    // A notice arriving after the tap is gone must not bring it back.
    TapEvent notice{et::tapDisabledByTimeout, 0, 0, {}};
    // Calls the handler directly, because a tap that has been destroyed can no longer deliver the
    // notice itself.
    EXPECT_EQ(engine.handle(et::tapDisabledByTimeout, notice), TapVerdict::pass);
    EXPECT_FALSE(tap.enabled);
    engine.uninstallTap();
    EXPECT_EQ(tap.invalidateCount, 1);
    EXPECT_TRUE(engine.installTap());
    EXPECT_EQ(tap.createCount, 2);
}

// Records what a subscriber hears over two engages and two disengages. The repeated calls change
// nothing and must stay silent, and subscribing does not replay the current value, or the list
// would begin with false.
TEST_F(EngineTest, ObservableStateAnnouncesChangesOnly) {
    std::vector<bool> seen;
    auto subscription = engine.isConfining.subscribe([&](bool value) { seen.push_back(value); });
    engine.engage({100, 100, 200, 100});
    engine.engage({100, 100, 200, 100});
    engine.disengage();
    engine.disengage();
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

}  // namespace
