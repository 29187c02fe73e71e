// Halterby's KWin plugin in a real headless KWin 6, driven over D-Bus as the program drives the
// GNOME Shell extension, while KWin's fake input pushes the pointer about and presses keys.

#include <gtest/gtest.h>

#include <random>

#include "tests/kwin/support/KWinSession.h"

namespace halterby::kwintest {
namespace {

using gnometest::PointerState;
using gnometest::Reply;

// x 200..599, y 150..449 on the first output.
constexpr int kX = 200, kY = 150, kW = 400, kH = 300;

bool isInside(const PointerState& p) {
    return p.x >= kX && p.x < kX + kW && p.y >= kY && p.y < kY + kH;
}

class KWinPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        bool unavailable = false;
        session = KWinSession::start({HALTERBY_KWIN_PLUGIN_DIR, HALTERBY_FAKE_INPUT}, 2, error, unavailable);
        if (!session && unavailable) GTEST_SKIP() << error;
        ASSERT_TRUE(session) << error;
        program = session->connect();
        ASSERT_TRUE(program && program->ownProgramName());
    }

    PointerState pointer() { return program->pointer().value_or(PointerState{-1, -1, 0}); }
    void warp(int x, int y) { ASSERT_TRUE(program->call("Warp", "ii", x, y).ok()); }
    void confine() { ASSERT_TRUE(program->call("Confine", "iiii", kX, kY, kW, kH).ok()); }

    std::unique_ptr<KWinSession> session;
    std::unique_ptr<ShellBus> program;
};

struct Push {
    const char* name;
    int startX, startY;
    std::vector<std::pair<double, double>> moves;
    int endX, endY;  // -1: anywhere inside
};

class KWinPushes : public KWinPlugin, public ::testing::WithParamInterface<Push> {};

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
    if (push.endX >= 0) {
        EXPECT_EQ(p.x, push.endX);
    }
    if (push.endY >= 0) {
        EXPECT_EQ(p.y, push.endY);
    }
}

std::vector<std::pair<double, double>> times(int n, double dx, double dy) {
    return {std::size_t(n), {dx, dy}};
}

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

TEST_F(KWinPlugin, ALockRaisedAroundAPointerOutsideBringsItToTheNearestPointInside) {
    struct Row {
        int x, y, inX, inY;
    };
    for (const Row& row : {Row{50, 40, 200, 150}, Row{400, 40, 400, 150}, Row{1000, 40, 599, 150},
                           Row{1000, 300, 599, 300}, Row{1000, 700, 599, 449}, Row{400, 700, 400, 449},
                           Row{50, 700, 200, 449}, Row{50, 300, 200, 300}}) {
        ASSERT_TRUE(program->call("Release").ok());
        warp(row.x, row.y);
        confine();
        const PointerState p = pointer();
        EXPECT_EQ(p.x, row.inX) << "from " << row.x << "," << row.y;
        EXPECT_EQ(p.y, row.inY) << "from " << row.x << "," << row.y;
        ASSERT_TRUE(session->move(-900, -900));
        EXPECT_TRUE(isInside(pointer())) << "from " << row.x << "," << row.y;
    }
}

TEST_F(KWinPlugin, RandomPushesOfAnySizeNeverEscape) {
    warp(400, 300);
    confine();
    std::mt19937 random(7);
    std::uniform_real_distribution<double> delta(-800, 800);
    int escapes = 0;
    for (int i = 0; i < 400; ++i) {
        const double dx = delta(random);
        const double dy = delta(random);
        ASSERT_TRUE(session->move(dx, dy));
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
    auto stranger = session->connect();
    ASSERT_TRUE(stranger);
    for (const char* member : {"Confine", "Warp", "Release", "SetHoldModifiers", "GrabAccelerator"}) {
        Reply reply = std::string(member) == "Confine" ? stranger->call(member, "iiii", 0, 0, 10, 10)
                      : std::string(member) == "Warp"  ? stranger->call(member, "ii", 5, 5)
                      : std::string(member) == "SetHoldModifiers" ? stranger->call(member, "u", 1U)
                      : std::string(member) == "GrabAccelerator"
                          ? stranger->call(member, "s", "<Control>0x2e")
                          : stranger->call(member);
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.AccessDenied") << member;
    }
    EXPECT_TRUE(stranger->pointer().has_value());
    EXPECT_TRUE(stranger->json("GetMonitors").is_array());
}

TEST_F(KWinPlugin, AnEmptyAreaIsRefused) {
    EXPECT_EQ(program->call("Confine", "iiii", 10, 10, 0, 5).errorName(),
              "org.freedesktop.DBus.Error.InvalidArgs");
}

TEST_F(KWinPlugin, TheProgramLeavingTheBusLetsThePointerGo) {
    warp(400, 300);
    confine();
    program.reset();
    auto observer = session->connect();
    ASSERT_TRUE(waitFor([&] { return !observer->hasOwner(ShellBus::kProgramName); }));
    // KWin hears of the owner's going on the bus before any call sent after it: one round trip.
    ASSERT_TRUE(observer->call("Hello").ok());
    ASSERT_TRUE(session->move(500, 0));
    EXPECT_EQ(observer->pointer()->x, 900) << "the pointer is still held after the program went";
}

TEST_F(KWinPlugin, HoldKeysLetThePointerOutAndItComesBackWhenTheyGo) {
    constexpr unsigned kLeftShift = 42;
    ASSERT_TRUE(program->call("SetHoldModifiers", "u", 1U).ok());
    warp(400, 300);
    confine();
    ASSERT_TRUE(session->key(kLeftShift, true));
    ASSERT_TRUE(session->move(500, 0));
    EXPECT_EQ(pointer().x, 900) << "Shift held should let the pointer out";
    ASSERT_TRUE(session->key(kLeftShift, false));
    EXPECT_EQ(pointer().x, 599) << "letting go of Shift outside brings the pointer in at once";
    ASSERT_TRUE(session->move(500, 0));
    EXPECT_EQ(pointer().x, 599) << "and holds it again";
}

TEST_F(KWinPlugin, AGrabbedCombinationIsHeardUntilItIsLetGo) {
    constexpr unsigned kCtrl = 29, kAlt = 56, kL = 38;  // evdev codes; X key code of L is 46 (0x2e)
    std::uint32_t action = 0;
    ASSERT_TRUE(program->call("GrabAccelerator", "s", "<Control><Alt>0x2e").read("u", &action));
    ASSERT_NE(action, 0U);
    const auto press = [&] {
        for (unsigned k : {kCtrl, kAlt, kL}) ASSERT_TRUE(session->key(k, true));
        for (unsigned k : {kL, kAlt, kCtrl}) ASSERT_TRUE(session->key(k, false));
    };
    program->dropSignals();
    press();
    EXPECT_TRUE(program->waitForSignal("AcceleratorActivated", action).has_value());
    int released = 0;
    ASSERT_TRUE(program->call("UngrabAccelerator", "u", action).read("b", &released));
    EXPECT_TRUE(released);
    press();
    std::uint32_t probe = 0;
    program->call("GetPointer").read("u", &probe);  // a round trip: any signal is in by now
    EXPECT_FALSE(program->takeSignal("AcceleratorActivated").has_value());
    std::uint32_t none = 1;
    ASSERT_TRUE(program->call("GrabAccelerator", "s", "<Control>nonsense").read("u", &none));
    EXPECT_EQ(none, 0U) << "a malformed accelerator is refused with 0";
}

// The plugin lets go by itself, and says so with LetGo, on the panic key (whether or not the
// program answers) and when a program that beat while the pointer was held falls silent.
TEST_F(KWinPlugin, ThePanicKeyAndASilentProgramLetGoWithoutTheProgram) {
    constexpr unsigned kCtrl = 29, kAlt = 56, kShift = 42, kEsc = 1;  // evdev; Escape's X key code is 9
    for (const bool byPanic : {true, false}) {
        std::uint32_t action = 0;
        ASSERT_TRUE(program->call("GrabAccelerator", "s", "<Control><Alt><Shift>0x09").read("u", &action));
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
        EXPECT_TRUE(program->waitForSignal("LetGo", {}, 5s).has_value()) << (byPanic ? "panic" : "silence");
        ASSERT_TRUE(session->move(500, 0));
        EXPECT_EQ(pointer().x, 900) << (byPanic ? "panic" : "silence");
        ASSERT_TRUE(program->call("UngrabAccelerator", "u", action).ok());
    }
}

TEST_F(KWinPlugin, MonitorsAndWindowsAreListedAndFocusIsTold) {
    const auto monitors = program->json("GetMonitors");
    ASSERT_EQ(monitors.size(), 2U) << monitors.dump();
    EXPECT_TRUE(monitors[0]["primary"].get<bool>());
    EXPECT_FALSE(monitors[0]["connector"].get<std::string>().empty());
    EXPECT_NE(monitors[0]["x"], monitors[1]["x"]);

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
    EXPECT_EQ(front["id"].get<std::uint64_t>(), focused->value);
    EXPECT_EQ(program->focusedWindow(), focused->value);
}

}  // namespace
}  // namespace halterby::kwintest
