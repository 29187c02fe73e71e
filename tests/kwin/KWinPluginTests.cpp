// Halterby's KWin plugin in a real headless KWin 6, driven over D-Bus as the program drives the
// GNOME Shell extension, while KWin's fake input pushes the pointer about and presses keys.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "tests/kwin/support/KWinSession.h"
#include "tests/kwin/support/Picture.h"

namespace halterby::kwintest {
namespace {

using gnometest::PointerState;
using gnometest::Reply;

// x 200..599, y 150..449 on the first output.
constexpr int kX = 200, kY = 150, kW = 400, kH = 300;

// The right and bottom bounds are exclusive: x 599 is inside and 600 is not, and y 449 is inside
// and 450 is not.
bool isInside(const PointerState& p) {
    return p.x >= kX && p.x < kX + kW && p.y >= kY && p.y < kY + kH;
}

// Google Test builds a new fixture for every test, so each starts a KWin session of its own and no
// lock, grab or overlay carries over from one test to the next. `program` stands in for Halterby:
// it is the connection that owns the program's bus name.
class KWinPlugin : public ::testing::Test {
protected:
    // Kept apart from start() so that a derived fixture can override SetUp and start the session
    // with its own configuration.
    void SetUp() override { start(); }
    // The skip and the fatal asserts here return from this function only. A caller that goes on to
    // use `session` or `program` must first check IsSkipped() and HasFatalFailure(), as
    // KWinOverlays does.
    void start(const KWinConfig& config = {}) {
        std::string error;
        bool unavailable = false;
        session = KWinSession::start({HALTERBY_KWIN_PLUGIN_DIR, HALTERBY_FAKE_INPUT}, 2, error, unavailable,
                                     false, config);
        // Only a failure that start() reports as `unavailable` skips the test. Any other failure
        // falls through to the assert below and fails it with the same error text.
        if (!session && unavailable) GTEST_SKIP() << error;
        ASSERT_TRUE(session) << error;
        program = session->connect();
        // The name has to be owned before the first Warp or Confine, because the plugin answers
        // AccessDenied to a connection without it.
        ASSERT_TRUE(program && program->ownProgramName());
    }

    // A failed GetPointer gives (-1, -1), which isInside() rejects, so a lost reply fails a test
    // instead of passing for a held pointer.
    PointerState pointer() { return program->pointer().value_or(PointerState{-1, -1, 0}); }
    // The assert marks the test as failed but leaves only this helper; the test body runs on from
    // the next statement.
    void warp(int x, int y) { ASSERT_TRUE(program->call("Warp", "ii", x, y).ok()); }
    /// Moves the pointer to (x, y) by relative motions. KWin holds the pointer back a while where
    /// it crosses from one output to the next, so it may take a few.
    void moveTo(int x, int y) {
        // Each round reads the position afresh and asks for what is still missing. From (300, 200)
        // to (1500, 500) the first motion is (1200, 300); if the pointer is stopped at an output's
        // edge, the next round sends only the rest. Ten motions are the limit.
        for (int attempt = 0; attempt < 10; ++attempt) {
            const PointerState p = pointer();
            if (p.x == x && p.y == y) return;
            ASSERT_TRUE(session->move(x - p.x, y - p.y));
        }
        // Reached only after the tenth motion, which may have landed. The expected modifiers are
        // read from the pointer itself, so that only x and y decide.
        ASSERT_EQ(pointer(), (PointerState{x, y, pointer().modifiers}));
    }
    void confine() { ASSERT_TRUE(program->call("Confine", "iiii", kX, kY, kW, kH).ok()); }

    // Members are destroyed in reverse order, so the program's connection goes before the session
    // it was made from. Keep `session` declared first.
    std::unique_ptr<KWinSession> session;
    std::unique_ptr<ShellBus> program;
};

// One row of the pushing test: the pointer starts at (startX, startY), gets the relative `moves`
// in order with the area locked, and must end at (endX, endY).
struct Push {
    const char* name;
    int startX, startY;
    std::vector<std::pair<double, double>> moves;
    int endX, endY;  // -1: anywhere inside
};

class KWinPushes : public KWinPlugin, public ::testing::WithParamInterface<Push> {};

// The position is checked after every single move and not just at the end, so a pointer that slips
// out and is brought back by a later move still fails.
TEST_P(KWinPushes, NeverLeaveTheAreaAndStopOnItsLastPixel) {
    const Push& push = GetParam();
    warp(push.startX, push.startY);
    confine();
    for (const auto& [dx, dy] : push.moves) {
        ASSERT_TRUE(session->move(dx, dy));
        const PointerState p = pointer();
        ASSERT_TRUE(isInside(p)) << "out at " << p.x << "," << p.y << " after a move of " << dx << "," << dy;
    }
    const PointerState p = pointer();
    // Each axis is compared on its own, so a row may fix one coordinate and leave the other open
    // with -1.
    if (push.endX >= 0) {
        EXPECT_EQ(p.x, push.endX);
    }
    if (push.endY >= 0) {
        EXPECT_EQ(p.y, push.endY);
    }
}

// Gives n copies of (dx, dy). A number does not convert to a pair, so the braces choose vector's
// count-and-value constructor and not a list of two elements. The cast is needed because braces
// refuse to narrow an int to size_t.
std::vector<std::pair<double, double>> times(int n, double dx, double dy) {
    return {std::size_t(n), {dx, dy}};
}

// The moves add up to far more than the room there is: "right" asks for 20 * 50 = 1000 from x 400
// and must stop at 599. "oneLongJump" aims at (-1100, 1200) and is cut on each axis to (200, 449).
// "slideAlongTheTop" hits y 150, then still travels 30 + 30 along it to x 360, the last upward
// pull being lost.
INSTANTIATE_TEST_SUITE_P(
    Rows, KWinPushes,
    ::testing::Values(Push{"right", 400, 300, times(20, 50, 0), 599, 300},
                      Push{"left", 400, 300, times(20, -50, 0), 200, 300},
                      Push{"up", 400, 300, times(20, 0, -50), 400, 150},
                      Push{"down", 400, 300, times(20, 0, 50), 400, 449},
                      Push{"diagonalIntoTheBottomRightCorner", 400, 300, times(20, 40, 35), 599, 449},
                      Push{"diagonalIntoTheTopLeftCorner", 400, 300, times(20, -35, -40), 200, 150},
                      Push{"oneLongJump", 400, 300, {{-1500, 900}}, 200, 449},
                      Push{"slideAlongTheTop", 300, 300, {{0, -500}, {30, 0}, {30, -10}}, 360, 150}),
    [](const ::testing::TestParamInfo<Push>& row) { return std::string(row.param.name); });

// The rows start from the eight directions around the area: four beyond a corner and four beyond a
// side.
TEST_F(KWinPlugin, ALockRaisedAroundAPointerOutsideBringsItToTheNearestPointInside) {
    struct Row {
        int x, y, inX, inY;
    };
    // Each axis is clamped by itself. From (1000, 300) only x changes, to 599; from (1000, 700)
    // both do, giving the corner (599, 449).
    for (const Row& row : {Row{50, 40, 200, 150}, Row{400, 40, 400, 150}, Row{1000, 40, 599, 150},
                           Row{1000, 300, 599, 300}, Row{1000, 700, 599, 449}, Row{400, 700, 400, 449},
                           Row{50, 700, 200, 449}, Row{50, 300, 200, 300}}) {
        // Frees the pointer from the lock of the row before, so that the warp can put it outside
        // again.
        ASSERT_TRUE(program->call("Release").ok());
        warp(row.x, row.y);
        confine();
        const PointerState p = pointer();
        EXPECT_EQ(p.x, row.inX) << "from " << row.x << "," << row.y;
        EXPECT_EQ(p.y, row.inY) << "from " << row.x << "," << row.y;
        // One hard push towards the top left shows that the lock also holds after it has moved the
        // pointer, and did not just place it once.
        ASSERT_TRUE(session->move(-900, -900));
        EXPECT_TRUE(isInside(pointer())) << "from " << row.x << "," << row.y;
    }
}

TEST_F(KWinPlugin, RandomPushesOfAnySizeNeverEscape) {
    warp(400, 300);
    confine();
    // The seed is fixed, so a failing sequence of pushes comes again on the next run.
    std::mt19937 random(7);
    // A single push may be up to 800 on either axis, twice the area's width, so many of them aim
    // well past the edge from wherever the pointer stands.
    std::uniform_real_distribution<double> delta(-800, 800);
    int escapes = 0;
    for (int i = 0; i < 400; ++i) {
        const double dx = delta(random);
        const double dy = delta(random);
        ASSERT_TRUE(session->move(dx, dy));
        // ADD_FAILURE does not stop the loop: one run reports each escape along with the move that
        // caused it.
        if (const PointerState p = pointer(); !isInside(p)) {
            ++escapes;
            ADD_FAILURE() << "out at " << p.x << "," << p.y << " after a move of " << dx << "," << dy;
        }
    }
    EXPECT_EQ(escapes, 0);
}

// A tablet or a touch screen puts the pointer where the pen is, anywhere: the jump lands on the
// nearest point inside, never outside, whichever output it aims at.
TEST_F(KWinPlugin, AbsoluteJumpsLandOnTheNearestPointInside) {
    struct Row {
        double x, y;
        int inX, inY;
    };
    warp(400, 300);
    confine();
    // The targets cover the first output, its edge and the second output (x 2000). The last one is
    // already inside and has fractions: (300.25, 200.75) must read back as (300, 200), so the
    // reported position is rounded down and not to the nearest pixel.
    for (const Row& row :
         {Row{1000, 300, 599, 300}, Row{700, 300, 599, 300}, Row{50, 40, 200, 150}, Row{450, 799, 450, 449},
          Row{2000, 300, 599, 300}, Row{1279.5, 0, 599, 150}, Row{300.25, 200.75, 300, 200}}) {
        ASSERT_TRUE(session->moveAbsolute(row.x, row.y));
        const PointerState p = pointer();
        EXPECT_EQ(p.x, row.inX) << "a jump to " << row.x << "," << row.y;
        EXPECT_EQ(p.y, row.inY) << "a jump to " << row.x << "," << row.y;
    }
}

TEST_F(KWinPlugin, OnlyTheProgramMayChangeWhatIsHeldAndAnyoneMayRead) {
    // A second connection to the same bus that never asks for the program's name.
    auto stranger = session->connect();
    ASSERT_TRUE(stranger);
    for (const char* member : {"Confine", "Warp", "Release", "SetHoldModifiers", "GrabAccelerator",
                               "SetOverlays", "OpenRegionPicker", "CloseRegionPicker"}) {
        // Each method gets arguments of the types it takes, so the refusal must come from who is
        // calling and not from a malformed call. The conditional evaluates one branch only, so
        // each round makes a single call.
        Reply reply = std::string(member) == "Confine" ? stranger->call(member, "iiii", 0, 0, 10, 10)
                      : std::string(member) == "Warp"  ? stranger->call(member, "ii", 5, 5)
                      : std::string(member) == "SetHoldModifiers" ? stranger->call(member, "u", 1U)
                      : std::string(member) == "GrabAccelerator"
                          ? stranger->call(member, "s", "<Control>0x2e")
                      : std::string(member) == "SetOverlays" ? stranger->call(member, "s", "{}")
                                                             : stranger->call(member);
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.AccessDenied") << member;
    }
    EXPECT_TRUE(stranger->pointer().has_value());
    EXPECT_TRUE(stranger->json("GetMonitors").is_array());
}

// A width of 0 is enough to make the area empty, although the height is 5.
TEST_F(KWinPlugin, AnEmptyAreaIsRefused) {
    EXPECT_EQ(program->call("Confine", "iiii", 10, 10, 0, 5).errorName(),
              "org.freedesktop.DBus.Error.InvalidArgs");
}

TEST_F(KWinPlugin, TheProgramLeavingTheBusLetsThePointerGo) {
    warp(400, 300);
    confine();
    // Destroying the ShellBus gives up the connection and with it the bus name, without a Release
    // call first.
    program.reset();
    // The observer does not take the program's name, since that would give the name an owner
    // again. It needs no rights: it only reads.
    auto observer = session->connect();
    ASSERT_TRUE(waitFor([&] { return !observer->hasOwner(ShellBus::kProgramName); }));
    // KWin hears of the owner's going on the bus before any call sent after it: one round trip.
    ASSERT_TRUE(observer->call("Hello").ok());
    // From x 400 a free pointer gets to 900; one still held would stop at 599.
    ASSERT_TRUE(session->move(500, 0));
    EXPECT_EQ(observer->pointer()->x, 900) << "the pointer is still held after the program went";
}

TEST_F(KWinPlugin, HoldKeysLetThePointerOutAndItComesBackWhenTheyGo) {
    constexpr unsigned kLeftShift = 42;
    // The argument is a mask of modifiers, and 1 covers Shift, the key pressed below.
    ASSERT_TRUE(program->call("SetHoldModifiers", "u", 1U).ok());
    warp(400, 300);
    confine();
    ASSERT_TRUE(session->key(kLeftShift, true));
    ASSERT_TRUE(session->move(500, 0));
    EXPECT_EQ(pointer().x, 900) << "Shift held should let the pointer out";
    // No motion follows the release, so the return from 900 to 599 has to come from the key event
    // alone.
    ASSERT_TRUE(session->key(kLeftShift, false));
    EXPECT_EQ(pointer().x, 599) << "letting go of Shift outside brings the pointer in at once";
    ASSERT_TRUE(session->move(500, 0));
    EXPECT_EQ(pointer().x, 599) << "and holds it again";
}

TEST_F(KWinPlugin, AGrabbedCombinationIsHeardUntilItIsLetGo) {
    // An X key code is the evdev code plus 8: L is 38 here and 38 + 8 = 46 = 0x2e in the
    // accelerator string.
    constexpr unsigned kCtrl = 29, kAlt = 56, kL = 38;  // evdev codes; X key code of L is 46 (0x2e)
    std::uint32_t action = 0;
    ASSERT_TRUE(program->call("GrabAccelerator", "s", "<Control><Alt>0x2e").read("u", &action));
    ASSERT_NE(action, 0U);
    // The modifiers go down before the letter and come up after it, as in a real key press, so
    // they are held at the moment L goes down.
    const auto press = [&] {
        for (unsigned k : {kCtrl, kAlt, kL}) ASSERT_TRUE(session->key(k, true));
        for (unsigned k : {kL, kAlt, kCtrl}) ASSERT_TRUE(session->key(k, false));
    };
    // Clears what came earlier, so that the signal found next belongs to this press.
    program->dropSignals();
    press();
    EXPECT_TRUE(program->waitForSignal("AcceleratorActivated", action).has_value());
    // A D-Bus boolean is read into an int, not a bool: sd-bus writes a whole int there.
    int released = 0;
    ASSERT_TRUE(program->call("UngrabAccelerator", "u", action).read("b", &released));
    EXPECT_TRUE(released);
    press();
    std::uint32_t probe = 0;
    program->call("GetPointer").read("u", &probe);  // a round trip: any signal is in by now
    EXPECT_FALSE(program->takeSignal("AcceleratorActivated").has_value());
    // Starts at 1 so that the 0 below must have come from the reply. A bad accelerator is not a
    // D-Bus error: the call succeeds and the action it returns is 0.
    std::uint32_t none = 1;
    ASSERT_TRUE(program->call("GrabAccelerator", "s", "<Control>nonsense").read("u", &none));
    EXPECT_EQ(none, 0U) << "a malformed accelerator is refused with 0";
}

// The plugin lets go by itself, and says so with LetGo, on the panic key (whether or not the
// program answers) and when a program that beat while the pointer was held falls silent.
TEST_F(KWinPlugin, ThePanicKeyAndASilentProgramLetGoWithoutTheProgram) {
    constexpr unsigned kCtrl = 29, kAlt = 56, kShift = 42, kEsc = 1;  // evdev; Escape's X key code is 9
    // Both passes end in the same check, and each gets there by one cause: the first presses the
    // combination and sends no heartbeat, the second sends one heartbeat and then nothing more.
    for (const bool byPanic : {true, false}) {
        std::uint32_t action = 0;
        ASSERT_TRUE(program->call("GrabAccelerator", "s", "<Control><Alt><Shift>0x09").read("u", &action));
        // The panic key is named by its action number, so the combination must be grabbed before
        // it can be set.
        ASSERT_TRUE(program->call("SetPanicAccelerator", "u", action).ok());
        warp(400, 300);
        confine();
        program->dropSignals();
        if (byPanic) {
            for (unsigned k : {kCtrl, kAlt, kShift, kEsc}) ASSERT_TRUE(session->key(k, true));
            for (unsigned k : {kEsc, kShift, kAlt, kCtrl}) ASSERT_TRUE(session->key(k, false));
        } else {
            ASSERT_TRUE(program->call("Heartbeat").ok());
        }
        // In the silent pass the wait must outlast the time the plugin allows between heartbeats.
        // Nothing in this loop beats again, so waiting here is itself the silence.
        EXPECT_TRUE(program->waitForSignal("LetGo", {}, 5s).has_value()) << (byPanic ? "panic" : "silence");
        // LetGo alone is only a claim; reaching 400 + 500 = 900 proves the pointer is free.
        ASSERT_TRUE(session->move(500, 0));
        EXPECT_EQ(pointer().x, 900) << (byPanic ? "panic" : "silence");
        // Gives the combination back so that the next pass can grab it afresh.
        ASSERT_TRUE(program->call("UngrabAccelerator", "u", action).ok());
    }
}

TEST_F(KWinPlugin, MonitorsAndWindowsAreListedAndFocusIsTold) {
    const auto monitors = program->json("GetMonitors");
    ASSERT_EQ(monitors.size(), 2U) << monitors.dump();
    EXPECT_TRUE(monitors[0]["primary"].get<bool>());
    EXPECT_FALSE(monitors[0]["connector"].get<std::string>().empty());
    EXPECT_NE(monitors[0]["x"], monitors[1]["x"]);

    // Focus changes from before the client's start must not be taken for the client's own.
    program->dropSignals();
    session->client({"foot", "--app-id=halterby-test", "--window-size-pixels=400x300"});
    const auto focused = program->waitForSignal("FocusChanged", {}, 10s);
    ASSERT_TRUE(focused.has_value()) << session->log();
    const auto windows = program->json("GetWindows");
    ASSERT_TRUE(windows.is_array() && !windows.empty()) << windows.dump();
    const auto& front = windows[0];
    EXPECT_EQ(front["appId"], "halterby-test");
    EXPECT_TRUE(front["focused"].get<bool>());
    EXPECT_EQ(front["kind"], "normal");
    // The signal, the window list and GetFocusedWindow must name the same window by the same id,
    // because the program matches one against the other.
    EXPECT_EQ(front["id"].get<std::uint64_t>(), focused->value);
    EXPECT_EQ(program->focusedWindow(), focused->value);
}

// The region picker lies over both outputs and has the pointer's buttons and the keyboard to
// itself: it tells where the left button went down and came up again, in KWin's logical space;
// Escape cancels it; other keys and buttons end nothing.
TEST_F(KWinPlugin, TheRegionPickerTellsWhereTheDragWent) {
    struct Row {
        const char* name;
        PointerState from;
        std::function<void()> act;  // from `from`, until the picker ends
        std::vector<double> told;   // drawn, x1, y1, x2, y2
    };
    // The points are told in the order of the drag and not sorted into a top left and a bottom
    // right corner: the second row goes from (1800, 700) to (100, 50) and is told just so. A
    // cancelled picker gives drawn 0 and four zeros.
    const std::vector<Row> rows{
        {"a drag across both outputs",
         {300, 200, 0},
         [&] {
             ASSERT_TRUE(session->button(KWinSession::kLeftButton, true));
             moveTo(1500, 500);
             ASSERT_TRUE(session->button(KWinSession::kLeftButton, false));
         },
         {1, 300, 200, 1500, 500}},
        {"up and to the left, the right button clicked on the way",
         {1800, 700, 0},
         [&] {
             ASSERT_TRUE(session->button(KWinSession::kLeftButton, true));
             moveTo(900, 400);
             ASSERT_TRUE(session->button(KWinSession::kRightButton, true));
             ASSERT_TRUE(session->button(KWinSession::kRightButton, false));
             moveTo(100, 50);
             ASSERT_TRUE(session->button(KWinSession::kLeftButton, false));
         },
         {1, 1800, 700, 100, 50}},
        {"Escape after other keys and the right button",
         {500, 350, 0},
         [&] {
             ASSERT_TRUE(session->combination({KEY_A}));
             ASSERT_TRUE(session->button(KWinSession::kRightButton, true));
             ASSERT_TRUE(session->button(KWinSession::kRightButton, false));
             ASSERT_TRUE(session->combination({KEY_ESC}));
         },
         {0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The pointer is put in place before the picker opens, so the press that starts each drag
        // falls exactly on `from`.
        moveTo(row.from.x, row.from.y);
        program->dropSignals();
        std::uint32_t picker = 0;
        auto opened = program->call("OpenRegionPicker");
        ASSERT_TRUE(opened.read("u", &picker)) << opened.errorName() << ": " << opened.errorMessage();
        row.act();
        // Waits for the end of this very picker: the signal's first argument is the number
        // OpenRegionPicker returned.
        const auto ended = program->waitForSignal("RegionPickerEnded", picker);
        ASSERT_TRUE(ended) << "the picker did not end";
        // `rest` holds the flag and the corners as doubles. Whole pixels are exact in a double, so
        // plain equality will do.
        EXPECT_EQ(ended->rest, row.told);
    }
}

// A picker opened over another replaces it without a word to the first; one taken down says
// nothing either, and lets the pointer's buttons go.
TEST_F(KWinPlugin, ARegionPickerReplacedOrTakenDownEndsSilently) {
    std::uint32_t first = 0, second = 0, third = 0;
    ASSERT_TRUE(program->call("OpenRegionPicker").read("u", &first));
    ASSERT_TRUE(program->call("OpenRegionPicker").read("u", &second));
    ASSERT_NE(first, second);
    moveTo(400, 300);
    ASSERT_TRUE(session->button(KWinSession::kLeftButton, true));
    moveTo(600, 500);
    ASSERT_TRUE(session->button(KWinSession::kLeftButton, false));
    // No number is given, so the first end signal of any picker is taken. Had the replaced picker
    // said something, its signal would come first and the check against `second` would fail.
    const auto ended = program->waitForSignal("RegionPickerEnded");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->value, second);
    EXPECT_EQ(ended->rest, (std::vector<double>{1, 400, 300, 600, 500}));

    ASSERT_TRUE(program->call("OpenRegionPicker").read("u", &third));
    ASSERT_TRUE(program->call("CloseRegionPicker").ok());
    // A whole click and Escape would each have reached a picker that was still up; after the close
    // neither may bring a signal.
    ASSERT_TRUE(session->button(KWinSession::kLeftButton, true));
    ASSERT_TRUE(session->button(KWinSession::kLeftButton, false));
    ASSERT_TRUE(session->combination({KEY_ESC}));
    ASSERT_TRUE(program->call("Hello").ok());  // a round trip: any signal is in by now
    EXPECT_FALSE(program->takeSignal("RegionPickerEnded").has_value());
}

// While KWin picks a window itself (its "query window info"), the pointer and the keyboard are
// not the picker's to take: it is refused, and opens once KWin is done.
TEST_F(KWinPlugin, TheRegionPickerIsRefusedWhileKWinPicksAWindow) {
    // With --print-reply dbus-send waits for the answer, which KWin gives only when its picking
    // ends. It therefore runs as a child while the test goes on.
    auto query =
        Child::spawn({"dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin", "/KWin",
                      "org.kde.KWin.queryWindowInfo"},
                     {"DBUS_SESSION_BUS_ADDRESS=" + session->busAddress()}, session->dir() / "query.log");
    ASSERT_TRUE(query);
    // The child's request arrives at some later moment, so the picker may still open at first. It
    // is then closed again and the attempt repeated until KWin's own picking makes it fail.
    ASSERT_TRUE(waitFor([&] {
        auto opened = program->call("OpenRegionPicker");
        if (opened.ok()) program->call("CloseRegionPicker");
        return opened.errorName() == "org.freedesktop.DBus.Error.Failed";
    })) << "the picker opened while KWin picked a window";
    ASSERT_TRUE(session->combination({KEY_ESC}));  // KWin's own picking ends
    // Polled, since KWin may need a moment after Escape to finish its picking.
    EXPECT_TRUE(waitFor([&] { return program->call("OpenRegionPicker").ok(); }));
}

TEST_F(KWinPlugin, ThePictureShowsTheVeilTheSelectionAndTheHint) {
    moveTo(300, 250);
    ASSERT_TRUE(program->call("OpenRegionPicker").ok());
    ASSERT_TRUE(session->button(KWinSession::kLeftButton, true));
    moveTo(800, 550);
    // The desktop's grey is 128. The selection lets three quarters of it through, 96, and the rest
    // of the screen three eighths, 48.
    constexpr int kGrey = 128;
    const QColor veiled(kGrey * 3 / 4, kGrey * 3 / 4, kGrey * 3 / 4);
    const QColor masked(kGrey * 3 / 8, kGrey * 3 / 8, kGrey * 3 / 8);
    QImage shot;
    // Drawing lags behind the input, so pictures are taken until two points have their colours:
    // (550, 400), the middle of the selection from (300, 250) to (800, 550), and (1000, 650),
    // outside it. The button stays down, since letting go would end the picker.
    EXPECT_TRUE(waitFor([&] {
        shot = picture(*program, 0, 0, 2560, 800);
        return !shot.isNull() && isNear(shot.pixelColor(550, 400), veiled) &&
               isNear(shot.pixelColor(1000, 650), masked);
    })) << "inside "
        << shot.pixelColor(550, 400).name().toStdString() << ", outside "
        << shot.pixelColor(1000, 650).name().toStdString();
    keep(shot, "kwin-region-picker");
    // The size over the selection and the hint at the top of the first output stand out light.
    EXPECT_GT(shot.pixelColor(550, 234 + 4).lightness(), 200) << "no size label above the selection";
    // 640 is the middle of the first output, which is 1280 wide; x 1900 below is therefore on the
    // second.
    EXPECT_GT(shot.pixelColor(640, 24 + 4).lightness(), 200) << "no hint";
    EXPECT_TRUE(isNear(shot.pixelColor(1900, 400), masked)) << "the second output is not covered";
    ASSERT_TRUE(session->button(KWinSession::kLeftButton, false));
}

// Three Wayland windows (foot) side by side on the first output.
class KWinOverlays : public KWinPlugin {
protected:
    // A window's id and place as GetWindows gave them when it opened. They are not refreshed, so a
    // test must not move the windows.
    struct Shown {
        std::uint64_t id = 0;
        int x = 0, y = 0, width = 0, height = 0;
        [[nodiscard]] std::pair<int, int> centre() const { return {x + width / 2, y + height / 2}; }
        // The window's area in the form SetOverlays takes for a shield.
        [[nodiscard]] nlohmann::json rect() const {
            return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
        }
    };

    void SetUp() override {
        const std::vector<std::pair<std::string, int>> opened{
            {"HalterbyLeft", 60}, {"HalterbyMiddle", 460}, {"HalterbyRight", 860}};
        // KWin places a Wayland window where it likes; its window rules put each where the test
        // wants it.
        std::ostringstream rules;
        // The rule numbers are written out, so a window added to `opened` needs its number here as
        // well; `count` follows by itself.
        rules << "[General]\ncount=" << opened.size() << "\nrules=1,2,3\n";
        for (std::size_t i = 0; i < opened.size(); ++i) {
            rules << "\n[" << i + 1 << "]\nDescription=" << opened[i].first << "\nwmclass=" << opened[i].first
                  << "\nwmclassmatch=1\nposition=" << opened[i].second << ",120\npositionrule=2\n";
        }
        // The rules are passed at the start because they must be there before the first window is
        // placed.
        start({{"kwinrulesrc", rules.str()}});
        if (IsSkipped() || HasFatalFailure()) return;
        for (const auto& [title, x] : opened) {
            // foot runs a long sleep in place of a shell, so the window stays open and its content
            // still. The title serves as app id too, which is what the rule matches.
            session->client({"foot", "--app-id=" + title, "--title=" + title, "--window-size-pixels=240x160",
                             "sleep", "100000"});
            // A window may be listed before it has a size, so only one with a width counts.
            // `title` is captured by a copy of its own because it is a structured binding, which
            // not every compiler lets a lambda capture by reference.
            ASSERT_TRUE(waitFor(
                [&, title = title] {
                    for (const auto& w : program->json("GetWindows")) {
                        if (w.value("title", "") == title && w.value("width", 0) > 0)
                            windows[title] =
                                Shown{w.value("id", std::uint64_t{0}), w.value("x", 0), w.value("y", 0),
                                      w.value("width", 0), w.value("height", 0)};
                    }
                    return windows.count(title) == 1;
                },
                15s))
                << title << " never came: " << program->json("GetWindows").dump() << session->log();
            ASSERT_EQ(windows[title].x, x) << title << " is not where its rule puts it";
        }
    }

    void setOverlays(const nlohmann::json& overlays) {
        // The temporary string from dump() lives until the end of the whole statement, so the
        // pointer stays valid during the call.
        const auto reply = program->call("SetOverlays", "s", overlays.dump().c_str());
        ASSERT_TRUE(reply.ok()) << reply.errorName() << ": " << reply.errorMessage();
    }
    void clickAt(const Shown& w) {
        const auto [x, y] = w.centre();
        warp(x, y);
        ASSERT_TRUE(session->click());
    }
    void clickToFocus(const char* title) {
        clickAt(windows[title]);
        ASSERT_TRUE(waitFor([&] { return program->focusedWindow() == windows[title].id; }))
            << title << " did not take the focus; window " << program->focusedWindow() << " has it";
    }
    /// Clicks `title`, then the sentinel: whether the first took the focus (input is handled in
    /// order, so once the sentinel has it, the first click is done with). KWin may tell of no
    /// window having the focus between two.
    bool clickFocuses(const char* title, const char* sentinel) {
        // `title` must not have the focus already, or clicking it changes nothing and no signal
        // comes. With Left focused, a click on Middle and then on Right gives Middle as the first
        // change if the click went through, and Right if it was swallowed.
        program->dropSignals();
        clickAt(windows[title]);
        clickToFocus(sentinel);
        auto change = program->takeSignal("FocusChanged");
        while (change && change->value == 0) change = program->takeSignal("FocusChanged");
        return change && change->value == windows[title].id;
    }

    std::map<std::string, Shown> windows;
};

TEST_F(KWinOverlays, ShieldsSwallowClicksAndTheBorderAndTheDimmingLetThemThrough) {
    struct Row {
        const char* name;
        std::function<nlohmann::json(const Shown& target)> overlays;
        bool isSwallowed;
    };
    // The frame is half the window's size and shares its top left corner, so its bottom right
    // corner lies at the window's centre. The stroke runs over that point, which is where
    // clickAt() clicks.
    const auto border = [](const Shown& t) {
        return nlohmann::json{
            {"x", t.x},     {"y", t.y},  {"width", t.width / 2}, {"height", t.height / 2}, {"red", 1},
            {"green", 0.5}, {"blue", 0}, {"alpha", 1},           {"lineWidth", t.width},   {"padding", 0}};
    };
    const std::vector<Row> rows{
        {"a shield over the window",
         [](const Shown& t) {
             return nlohmann::json{{"shield", {t.rect()}}};
         },
         true},
        {"a shield far larger than the desktop, up to the right window",
         [](const Shown&) {
             // The right edge is at -1e7 + 1e7 + 800 = 800, past the middle window, which starts
             // at 460, and short of the right one at 860. The right window can therefore still be
             // clicked as the sentinel.
             return nlohmann::json{
                 {"shield", {{{"x", -1e7}, {"y", -1e7}, {"width", 1e7 + 800}, {"height", 1e8}}}}};
         },
         true},
        {"a border as wide as the window",
         [&](const Shown& t) {
             return nlohmann::json{{"border", border(t)}};
         },
         false},
        {"the dimming around another hole",
         [](const Shown&) {
             return nlohmann::json{
                 {"dim", {{"x", 1100}, {"y", 700}, {"width", 10}, {"height", 10}, {"opacity", 0.6}}}};
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Has to come before the overlays: the large shield covers the left window too. It also
        // makes sure that the middle window does not have the focus yet.
        clickToFocus("HalterbyLeft");
        setOverlays(row.overlays(windows["HalterbyMiddle"]));
        EXPECT_EQ(clickFocuses("HalterbyMiddle", "HalterbyRight"), !row.isSwallowed);
        // Taken down, nothing is in the way.
        setOverlays(nlohmann::json::object());
        // The right window has the focus by now, so the left one serves as sentinel.
        EXPECT_TRUE(clickFocuses("HalterbyMiddle", "HalterbyLeft")) << "still in the way once taken down";
    }
}

TEST_F(KWinOverlays, MalformedOverlaysAreRefusedAndChangeNothing) {
    // A good shield is set first, so that the end of the test can tell whether a refused call
    // touched it.
    setOverlays({{"shield", {windows["HalterbyMiddle"].rect()}}});
    // The texts go wrong at different depths: broken JSON, a wrong type at the top, a wrong type
    // for one overlay, a field missing or of the wrong type, a negative size, an opacity above 1,
    // and a number too large for a double.
    const std::array<const char*, 14> malformed{{
        "",
        "not json",
        "{\"shield\": [",
        "[]",
        "42",
        "null",
        "{\"shield\": {}}",
        "{\"shield\": [{\"x\": 0, \"y\": 0, \"width\": \"wide\", \"height\": 5}]}",
        "{\"shield\": [{\"x\": 0, \"y\": 0, \"width\": 5}]}",
        "{\"shield\": [{\"x\": 0, \"y\": 0, \"width\": -5, \"height\": 5}]}",
        "{\"dim\": {\"x\": 0, \"y\": 0, \"width\": 5, \"height\": 5, \"opacity\": 7}}",
        "{\"border\": {\"x\": 0, \"y\": 0, \"width\": 5, \"height\": 5}}",
        "{\"border\": [1, 2, 3]}",
        "{\"shield\": [1e999]}",
    }};
    for (const char* text : malformed) {
        const auto reply = program->call("SetOverlays", "s", text);
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs") << text;
        EXPECT_FALSE(reply.errorMessage().empty()) << text;
    }
    // Each of the 65 rectangles is valid in itself; their number is what gets the whole call
    // refused.
    nlohmann::json tooMany = {{"shield", nlohmann::json::array()}};
    for (int i = 0; i < 65; ++i) tooMany["shield"].push_back(windows["HalterbyLeft"].rect());
    EXPECT_EQ(program->call("SetOverlays", "s", tooMany.dump().c_str()).errorName(),
              "org.freedesktop.DBus.Error.InvalidArgs");
    clickToFocus("HalterbyLeft");
    // A false result means the shield from the start of the test still swallows the click on the
    // middle window.
    EXPECT_FALSE(clickFocuses("HalterbyMiddle", "HalterbyRight")) << "the shield is gone";
}

// Gone without a word, as when killed: the shield and the picker go too, or they would take the
// click below.
TEST_F(KWinOverlays, TheProgramLeavingTakesEverythingDown) {
    clickToFocus("HalterbyLeft");
    setOverlays({{"shield", {windows["HalterbyMiddle"].rect()}},
                 {"dim", {{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}, {"opacity", 0.5}}}});
    ASSERT_TRUE(program->call("OpenRegionPicker").ok());
    program.reset();
    // The new connection has no name at first, so it can watch the old owner go. It takes the name
    // only afterwards, because clickFocuses() needs it for Warp.
    program = session->connect();
    ASSERT_TRUE(waitFor([&] { return !program->hasOwner(ShellBus::kProgramName); }));
    ASSERT_TRUE(program->call("Hello").ok());  // KWin heard of the going before this
    ASSERT_TRUE(program->ownProgramName());
    EXPECT_TRUE(clickFocuses("HalterbyMiddle", "HalterbyRight"));
    // (640, 700) lies below the windows and outside the small hole at the origin, so dimming left
    // behind would darken it.
    const QImage shot = picture(*program, 0, 0, 1280, 800);
    EXPECT_TRUE(isNear(shot.pixelColor(640, 700), kDesktop)) << "something is still drawn";
}

// Drawn where asked: the border's stroke centred on the area's edge, the dimming all around the
// hole, over both outputs, the shield unseen.
TEST_F(KWinOverlays, ThePictureShowsTheOverlaysWhereAsked) {
    const Shown& t = windows["HalterbyMiddle"];
    // The area is 8 larger than the window on each side and the padding of 8 takes that back, so
    // the stroke's centre line falls on the window's edge. With a line width of 6 it reaches 3 px
    // to either side.
    setOverlays(
        {{"border",
          {{"x", t.x - 8},
           {"y", t.y - 8},
           {"width", t.width + 16},
           {"height", t.height + 16},
           {"red", 1},
           {"green", 0},
           {"blue", 0},
           {"alpha", 1},
           {"lineWidth", 6},
           {"padding", 8}}},
         {"dim", {{"x", t.x}, {"y", t.y}, {"width", t.width}, {"height", t.height}, {"opacity", 0.5}}},
         {"shield", {windows["HalterbyLeft"].rect()}}});
    const QImage shot = picture(*program, 0, 0, 2560, 800);
    ASSERT_FALSE(shot.isNull());
    keep(shot, "kwin-overlays");
    const QColor red(255, 0, 0);
    // Half of the desktop's 128, for an opacity of 0.5.
    const QColor dimmed(64, 64, 64);
    struct Probe {
        const char* name;
        int x, y;
        std::function<bool(QColor)> holds;
    };
    const auto [cx, cy] = t.centre();
    // Points 2 px and 3 px from the edge are on the 6 px stroke, points 5 px away are past it.
    // Outside the stroke the dimmed desktop must show; inside it is the hole, where the window is
    // neither red nor dimmed.
    const std::vector<Probe> probes{
        {"the top edge, 2 px out", cx, t.y - 2, [&](QColor c) { return isNear(c, red); }},
        {"the top edge, 2 px in", cx, t.y + 2, [&](QColor c) { return isNear(c, red); }},
        {"the left edge, 3 px out", t.x - 3, cy, [&](QColor c) { return isNear(c, red); }},
        {"the right edge", t.x + t.width - 1, cy, [&](QColor c) { return isNear(c, red); }},
        {"the bottom edge", cx, t.y + t.height, [&](QColor c) { return isNear(c, red); }},
        {"past the stroke", cx, t.y - 5, [&](QColor c) { return isNear(c, dimmed); }},
        {"inside the stroke", cx, t.y + 5, [&](QColor c) { return !isNear(c, red) && !isNear(c, dimmed); }},
        {"the desktop below", 640, 700, [&](QColor c) { return isNear(c, dimmed); }},
        {"the second output", 1900, 400, [&](QColor c) { return isNear(c, dimmed); }},
    };
    // The checks are not fatal, so one run names every point that is off, with the colour found
    // there.
    for (const Probe& probe : probes) {
        EXPECT_TRUE(probe.holds(shot.pixelColor(probe.x, probe.y)))
            << probe.name << " at " << probe.x << "," << probe.y << " is "
            << shot.pixelColor(probe.x, probe.y).name().toStdString();
    }
}

// The overlays and the picker are windows to KWin, but none to switch to: KWin's Overview, its
// task switcher and its pager leave them out, as KWin's own scripts see them.
TEST_F(KWinOverlays, TheOverlaysAreNoWindowsToSwitchTo) {
    const Shown& t = windows["HalterbyMiddle"];
    setOverlays(
        {{"border",
          {{"x", t.x},
           {"y", t.y},
           {"width", t.width},
           {"height", t.height},
           {"red", 1},
           {"green", 0},
           {"blue", 0},
           {"alpha", 1},
           {"lineWidth", 2},
           {"padding", 0}}},
         {"dim", {{"x", t.x}, {"y", t.y}, {"width", t.width}, {"height", t.height}, {"opacity", 0.5}}},
         {"shield", {windows["HalterbyLeft"].rect()}}});
    ASSERT_TRUE(program->call("OpenRegionPicker").ok());
    // The script picks out the windows whose caption starts with "Halterby " and logs two numbers:
    // how many there are, and how many lack at least one of the three skip flags.
    const auto script = session->dir() / "list-overlays.js";
    // The stream is a temporary and closes at the end of the statement, so the whole script is on
    // disk before KWin is told to load it.
    std::ofstream(script)
        << R"(const ours = workspace.windowList().filter(w => w.caption.startsWith("Halterby "));
console.info("halterby-overlays", ours.length, ours.filter(w => !w.skipSwitcher || !w.skipTaskbar || !w.skipPager).length);
)";
    std::int32_t id = -1;
    ASSERT_TRUE(program
                    ->callOn("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript", "ss",
                             script.c_str(), "halterby-list-overlays")
                    .read("i", &id));
    ASSERT_GE(id, 0);
    // Loading only registers the script; it runs once start is called.
    ASSERT_TRUE(program->callOn("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start").ok());
    std::string said;
    // The script's output can be seen only in KWin's log, so the file is read again from the top
    // until the marker turns up. The text is cut at the marker, which drops whatever the log puts
    // in front of it.
    ASSERT_TRUE(waitFor([&] {
        std::ifstream log(session->dir() / "kwin.log");
        for (std::string line; std::getline(log, line);) {
            if (const auto at = line.find("halterby-overlays "); at != std::string::npos)
                said = line.substr(at);
        }
        return !said.empty();
    })) << session->log();
    // 4 border strips, 4 dimming bands, the shield and the picker; none to switch to.
    EXPECT_EQ(said, "halterby-overlays 10 0");
}

}  // namespace
}  // namespace halterby::kwintest
