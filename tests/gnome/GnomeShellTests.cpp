// Halterby's GNOME Shell extension in a real headless GNOME Shell (two virtual monitors,
// 1280x800 and 1024x768 to its right, and Xwayland), driven over D-Bus as the program drives
// it, while a remote desktop session moves the pointer, clicks and types.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <array>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/gnome/GnomePermissions.h"
#include "platform/gnome/GnomeShell.h"
#include "platform/linux/DBusConnection.h"
#include "platform/sim/SimLogSink.h"
#include "tests/gnome/support/GnomeSession.h"
#include "tests/gnome/support/ShellBus.h"

namespace halterby::gnometest {
namespace {

const GnomeSources kSources{HALTERBY_GNOME_EXTENSION_DIR, HALTERBY_GNOME_SUPPORT_DIR};
constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr std::uint32_t kShift = 1;
constexpr std::uint32_t kControl = 4;
constexpr std::uint32_t kSuper = 1U << 26;

struct Area {
    int x, y, width, height;
    [[nodiscard]] bool contains(const PointerState& p) const {
        return p.x >= x && p.x <= x + width - 1 && p.y >= y && p.y <= y + height - 1;
    }
};

// The area most tests hold the pointer in: x 300..699, y 200..499, centre 500,350.
constexpr Area kArea{300, 200, 400, 300};
constexpr PointerState kCentre{500, 350, 0};

struct WindowInfo {
    std::uint64_t id = 0;
    Area frame{};
    [[nodiscard]] PointerState centre() const {
        return {frame.x + frame.width / 2, frame.y + frame.height / 2, 0};
    }
};

class GnomeShell : public testing::Test {
protected:
    // One shell for every test of a run; what a test changes goes with its owner connection
    // (the extension drops it all when the owner leaves) and its clients.
    static inline std::unique_ptr<GnomeSession> session;
    static inline std::unique_ptr<RemoteInput> input;
    static inline std::string skipReason;
    static inline std::string failure;

    std::unique_ptr<ShellBus> program;

    static void SetUpTestSuite() {
        bool unavailable = false;
        session = GnomeSession::start(kSources, {"1280x800", "1024x768"}, failure, unavailable);
        if (!session) {
            if (unavailable) skipReason = std::exchange(failure, "");
            return;
        }
        input = std::make_unique<RemoteInput>();
        if (!input->start(*session, kSources)) failure = "the remote desktop session did not start";
    }
    static void TearDownTestSuite() {
        input.reset();
        session.reset();
    }

    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << "GNOME Shell cannot run here: " << skipReason;
        ASSERT_TRUE(failure.empty()) << failure;
        program = connect();
        ASSERT_TRUE(program->ownProgramName());
        // The extension hears of the new owner through the bus; it may take a moment.
        ASSERT_TRUE(waitFor([&] { return program->call("Release").ok(); }))
            << program->call("Release").errorMessage();
    }
    void TearDown() override {
        program.reset();
        if (!session) return;
        if (HasFailure()) session->keep();
        // The next test starts on an empty desktop, with none of these windows still listed.
        session->closeClients();
        auto observer = connect();
        EXPECT_TRUE(waitFor([&] { return observer->json("GetWindows").empty(); }, 10s))
            << "windows left over: " << observer->json("GetWindows").dump();
    }

    std::unique_ptr<ShellBus> connect() {
        auto bus = ShellBus::connect(session->busAddress());
        EXPECT_TRUE(bus) << "cannot connect to " << session->busAddress();
        return bus;
    }

    // Polls the pointer until it is at `expected`; the last reading otherwise.
    std::optional<PointerState> pointerAt(int x, int y) {
        std::optional<PointerState> last;
        waitFor([&] {
            last = program->pointer();
            return last && last->x == x && last->y == y;
        });
        return last;
    }
    void expectPointerAt(int x, int y) {
        const auto p = pointerAt(x, y);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->x, x) << "pointer at " << p->x << "," << p->y;
        EXPECT_EQ(p->y, y) << "pointer at " << p->x << "," << p->y;
    }
    void warpTo(int x, int y) {
        ASSERT_TRUE(program->call("Warp", "ii", x, y).ok());
        expectPointerAt(x, y);
    }
    void confine(const Area& a) {
        const auto reply = program->call("Confine", "iiii", a.x, a.y, a.width, a.height);
        ASSERT_TRUE(reply.ok()) << reply.errorName() << ": " << reply.errorMessage();
    }

    // Waits for a window whose title or appId is `name` and returns it.
    std::optional<WindowInfo> waitForWindow(const std::string& name, nlohmann::json* entry = nullptr) {
        std::optional<WindowInfo> found;
        waitFor(
            [&] {
                for (const auto& w : program->json("GetWindows")) {
                    const bool named =
                        w.value("appId", nlohmann::json()) == name || w.value("title", "") == name;
                    if (!named || w.value("width", 0) <= 0) continue;
                    found = WindowInfo{w["id"].get<std::uint64_t>(),
                                       {w["x"].get<int>(), w["y"].get<int>(), w["width"].get<int>(),
                                        w["height"].get<int>()}};
                    if (entry != nullptr) *entry = w;
                    return true;
                }
                return false;
            },
            15s);
        return found;
    }

    // Moves the pointer there as a mouse would: needs no rights, but no barrier may be in the way.
    void moveTo(int x, int y) {
        const auto p = program->pointer();
        ASSERT_TRUE(p);
        ASSERT_TRUE(input->move(x - p->x, y - p->y));
        expectPointerAt(x, y);
    }
    // Clicks at `where` until the window `id` has the focus: a window just listed may not be
    // on the screen yet, and takes no click until it is.
    void clickToFocus(const PointerState& where, std::uint64_t id) {
        moveTo(where.x, where.y);
        bool focused = false;
        for (int attempt = 0; attempt < 10 && !focused; ++attempt) {
            ASSERT_TRUE(input->click());
            focused = waitFor([&] { return program->focusedWindow() == id; }, 1s);
        }
        ASSERT_TRUE(focused) << "window " << id << " not focused but " << program->focusedWindow()
                             << "; clicked at " << where.x << "," << where.y << " among "
                             << program->json("GetWindows").dump();
    }
};

struct Push {
    const char* name;
    int dx, dy;
    int steps;  // the push cut into this many equal motions
    PointerState stop;
};

TEST_F(GnomeShell, ConfinedPointerStopsOnTheLastPixelInside) {
    warpTo(kCentre.x, kCentre.y);
    confine(kArea);
    const std::array<Push, 12> pushes{{
        {"right", 1500, 0, 1, {699, 350}},
        {"left", -1500, 0, 1, {300, 350}},
        {"down", 0, 1500, 1, {500, 499}},
        {"up", 0, -1500, 1, {500, 200}},
        {"down and right", 1500, 1500, 1, {699, 499}},
        {"up and left", -1500, -1500, 1, {300, 200}},
        {"down and left", -1500, 1500, 1, {300, 499}},
        {"up and right", 1500, -1500, 1, {699, 200}},
        {"mostly right, sliding down the edge", 1500, 100, 1, {699, 450}},
        {"mostly up, sliding right along the edge", 50, -1500, 1, {550, 200}},
        {"right in small steps", 300, 0, 30, {699, 350}},
        {"down in small steps", 0, 300, 30, {500, 499}},
    }};
    for (const auto& push : pushes) {
        SCOPED_TRACE(push.name);
        warpTo(kCentre.x, kCentre.y);
        for (int i = 0; i < push.steps; ++i) {
            ASSERT_TRUE(input->move(push.dx / push.steps, push.dy / push.steps));
            const auto p = program->pointer();
            ASSERT_TRUE(p && kArea.contains(*p)) << "out at " << p->x << "," << p->y;
        }
        expectPointerAt(push.stop.x, push.stop.y);
        // Held, not stuck: a step back inwards moves it.
        const int backX = push.dx > 0 ? -5 : push.dx < 0 ? 5 : 0;
        const int backY = push.dy > 0 ? -5 : push.dy < 0 ? 5 : 0;
        ASSERT_TRUE(input->move(backX, backY));
        expectPointerAt(push.stop.x + backX, push.stop.y + backY);
    }
}

// Barriers that end at the area's corners let a push from the corner pixel slip out between
// them; whole lines hold it, whichever way it goes.
TEST_F(GnomeShell, PushesFromTheCornersStayInside) {
    struct Corner {
        const char* name;
        PointerState at;
        int outX, outY;  // the directions out of the area there
    };
    const std::array<Corner, 4> corners{{{"top left", {300, 200}, -1, -1},
                                         {"top right", {699, 200}, 1, -1},
                                         {"bottom right", {699, 499}, 1, 1},
                                         {"bottom left", {300, 499}, -1, 1}}};
    const std::array<std::array<int, 2>, 5> pushes{
        {{1500, 0}, {0, 1500}, {1500, 1500}, {1500, 40}, {40, 1500}}};
    warpTo(kCentre.x, kCentre.y);
    confine(kArea);
    for (const auto& corner : corners) {
        for (const auto& [dx, dy] : pushes) {
            SCOPED_TRACE(std::string(corner.name) + " pushed by " + std::to_string(dx * corner.outX) + "," +
                         std::to_string(dy * corner.outY));
            warpTo(corner.at.x, corner.at.y);
            ASSERT_TRUE(input->move(dx * corner.outX, dy * corner.outY));
            ASSERT_TRUE(input->move(corner.outX, corner.outY));  // and once more, from wherever it stopped
            expectPointerAt(corner.at.x, corner.at.y);
        }
    }
}

// A barrier stops the pointer from either side: raised around a pointer outside, it would keep
// it out. So the pointer is brought in first, from wherever it is, and held from then on.
TEST_F(GnomeShell, ThePointerIsBroughtInBeforeTheBarriersGoUp) {
    struct Start {
        const char* name;
        PointerState at;
        PointerState in;  // where it is brought
    };
    const std::array<Start, 8> starts{{{"above left", {100, 50}, {300, 200}},
                                       {"above", {450, 90}, {450, 200}},
                                       {"above right", {1000, 60}, {699, 200}},
                                       {"right", {900, 333}, {699, 333}},
                                       {"below right", {1100, 700}, {699, 499}},
                                       {"below", {444, 780}, {444, 499}},
                                       {"below left", {20, 600}, {300, 499}},
                                       {"left", {120, 400}, {300, 400}}}};
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        ASSERT_TRUE(program->call("Release").ok());
        warpTo(start.at.x, start.at.y);
        confine(kArea);
        expectPointerAt(start.in.x, start.in.y);
        // Held: back the way it came, and on along the edge.
        ASSERT_TRUE(input->move((start.at.x - start.in.x) * 2 + 7, (start.at.y - start.in.y) * 2 + 7));
        const auto p = program->pointer();
        ASSERT_TRUE(p);
        EXPECT_TRUE(kArea.contains(*p)) << "out at " << p->x << "," << p->y;
        // Mutter takes motion on a thread of its own, after answering for it: a push into the
        // corner, waited for, is taken only after the push before it, which then cannot land
        // after the next start's warp.
        ASSERT_TRUE(input->move(2000, 2000));
        expectPointerAt(699, 499);
    }
}

TEST_F(GnomeShell, ThePointerSlidesAlongTheEdges) {
    warpTo(kCentre.x, kCentre.y);
    confine(kArea);
    // Round the area from one corner to the next, each push starting where the last one stopped.
    const std::array<Push, 6> walk{{
        {"to the right edge", 1500, 0, 1, {699, 350}},
        {"down the right edge", 0, 1500, 1, {699, 499}},
        {"along the bottom", -1500, 0, 1, {300, 499}},
        {"up the left edge", 0, -1500, 1, {300, 200}},
        {"along the top", 1500, 0, 1, {699, 200}},
        {"back in", -199, 150, 1, {500, 350}},
    }};
    for (const auto& push : walk) {
        SCOPED_TRACE(push.name);
        ASSERT_TRUE(input->move(push.dx, push.dy));
        expectPointerAt(push.stop.x, push.stop.y);
    }
}

TEST_F(GnomeShell, AreasOnePixelWideOrHighHoldToo) {
    const std::array<Area, 3> areas{{{640, 400, 1, 1}, {640, 300, 1, 200}, {500, 400, 200, 1}}};
    const std::array<std::pair<int, int>, 4> pushes{{{1500, 0}, {0, 1500}, {-1500, 0}, {0, -1500}}};
    for (const auto& a : areas) {
        for (const auto& [dx, dy] : pushes) {
            SCOPED_TRACE(std::to_string(a.width) + "x" + std::to_string(a.height) + " pushed by " +
                         std::to_string(dx) + "," + std::to_string(dy));
            const PointerState start{a.x + a.width / 2, a.y + a.height / 2};
            warpTo(start.x, start.y);
            confine(a);
            ASSERT_TRUE(input->move(dx, dy));
            expectPointerAt(dx > 0   ? a.x + a.width - 1
                            : dx < 0 ? a.x
                                     : start.x,
                            dy > 0   ? a.y + a.height - 1
                            : dy < 0 ? a.y
                                     : start.y);
            ASSERT_TRUE(program->call("Release").ok());
        }
    }
}

TEST_F(GnomeShell, WarpsAreHeldInsideToo) {
    struct Warp {
        const char* name;
        PointerState target;
        std::optional<PointerState> stop;  // where it must end, when that is plain
    };
    const std::array<Warp, 6> warps{{
        {"inside", {350, 250}, PointerState{350, 250}},
        {"right", {1000, 350}, PointerState{699, 350}},
        {"left", {50, 350}, PointerState{300, 350}},
        {"below", {500, 780}, PointerState{500, 499}},
        {"far corner", {1200, 790}, std::nullopt},
        {"on the other monitor", {1800, 100}, std::nullopt},
    }};
    warpTo(kCentre.x, kCentre.y);
    confine(kArea);
    for (const auto& warp : warps) {
        SCOPED_TRACE(warp.name);
        warpTo(kCentre.x, kCentre.y);
        ASSERT_TRUE(program->call("Warp", "ii", warp.target.x, warp.target.y).ok());
        if (warp.stop) {
            expectPointerAt(warp.stop->x, warp.stop->y);
        } else {
            ASSERT_TRUE(waitFor([&] { return program->pointer() != kCentre; }));
        }
        const auto p = program->pointer();
        ASSERT_TRUE(p);
        EXPECT_TRUE(kArea.contains(*p)) << "out at " << p->x << "," << p->y;
    }
}

TEST_F(GnomeShell, ReleaseAndNewAreasLetThePointerGo) {
    warpTo(kCentre.x, kCentre.y);
    confine(kArea);
    ASSERT_TRUE(input->move(1500, 0));
    expectPointerAt(699, 350);

    // A larger area replaces the first: its old right edge no longer stops the pointer.
    confine({200, 100, 700, 500});
    ASSERT_TRUE(input->move(1500, 0));
    expectPointerAt(899, 350);
    // And a smaller one around the pointer holds it at once.
    confine({850, 300, 100, 100});
    ASSERT_TRUE(input->move(-1500, 0));
    expectPointerAt(850, 350);

    ASSERT_TRUE(program->call("Release").ok());
    ASSERT_TRUE(input->move(1000, 0));
    expectPointerAt(1850, 350);  // on the second monitor
}

TEST_F(GnomeShell, EmptyAreasAreRefused) {
    const std::array<Area, 4> empty{
        {{100, 100, 0, 50}, {100, 100, 50, 0}, {100, 100, -5, 50}, {0, 0, 10, -1}}};
    for (const auto& a : empty) {
        const auto reply = program->call("Confine", "iiii", a.x, a.y, a.width, a.height);
        EXPECT_EQ(reply.errorName(), kInvalidArgs) << a.width << "x" << a.height;
    }
    // Nothing was held.
    warpTo(kCentre.x, kCentre.y);
    ASSERT_TRUE(input->move(1000, 0));
    expectPointerAt(1500, 350);
}

TEST_F(GnomeShell, HoldModifiersLowerTheBarriersWhileHeld) {
    warpTo(kCentre.x, kCentre.y);
    confine(kArea);
    ASSERT_TRUE(program->call("SetHoldModifiers", "u", kShift | kControl).ok());
    program->dropSignals();

    // Shift alone is not the whole mask: still held.
    ASSERT_TRUE(input->key(RemoteInput::kKeyLeftShift, true));
    ASSERT_TRUE(program->waitForSignal("ModifiersChanged", kShift));
    ASSERT_TRUE(input->move(1500, 0));
    expectPointerAt(699, 350);

    ASSERT_TRUE(input->key(RemoteInput::kKeyLeftCtrl, true));
    ASSERT_TRUE(program->waitForSignal("ModifiersChanged", kShift | kControl));
    EXPECT_EQ(program->pointer()->modifiers, kShift | kControl);
    ASSERT_TRUE(input->move(300, 0));
    expectPointerAt(999, 350);

    // Let go of Control out there: the pointer is brought in, unmoved by anyone, before the
    // barriers are back, and they hold it, on a slant too.
    ASSERT_TRUE(input->key(RemoteInput::kKeyLeftCtrl, false));
    ASSERT_TRUE(program->waitForSignal("ModifiersChanged", kShift));
    expectPointerAt(699, 350);
    ASSERT_TRUE(input->move(1500, 600));
    expectPointerAt(699, 499);
    ASSERT_TRUE(input->key(RemoteInput::kKeyLeftShift, false));
    ASSERT_TRUE(program->waitForSignal("ModifiersChanged", 0));

    // A mask of 0: no combination opens them (and nothing tells of the modifiers then; the
    // shell's own reading shows them down).
    ASSERT_TRUE(program->call("SetHoldModifiers", "u", 0u).ok());
    ASSERT_TRUE(input->key(RemoteInput::kKeyLeftShift, true));
    ASSERT_TRUE(input->key(RemoteInput::kKeyLeftCtrl, true));
    ASSERT_TRUE(waitFor([&] { return program->pointer()->modifiers == (kShift | kControl); }));
    ASSERT_TRUE(input->move(-1500, 0));
    expectPointerAt(300, 499);
    ASSERT_TRUE(input->key(RemoteInput::kKeyLeftCtrl, false));
    ASSERT_TRUE(input->key(RemoteInput::kKeyLeftShift, false));
    ASSERT_TRUE(waitFor([&] { return program->pointer()->modifiers == 0; }));
}

// The modifiers are read (and told) only while an area is held with hold keys that may open
// it: a shell reading the keyboard 25 times a second for nothing costs every session.
TEST_F(GnomeShell, ModifiersAreToldOnlyWhileHoldKeysMayOpenTheArea) {
    struct Row {
        const char* name;
        bool held;           // an area held
        bool released;       // and let go again
        std::uint32_t mask;  // the hold keys
        bool told;
    };
    const std::array<Row, 4> rows{{
        {"nothing held, hold keys set", false, false, kShift, false},
        {"held without hold keys", true, false, 0, false},
        {"held, then let go", true, true, kShift, false},
        {"held with hold keys", true, false, kShift, true},
    }};
    warpTo(kCentre.x, kCentre.y);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(program->call("SetHoldModifiers", "u", row.mask).ok());
        if (row.held) {
            confine(kArea);
        }
        if (row.released) {
            ASSERT_TRUE(program->call("Release").ok());
        }
        program->dropSignals();
        ASSERT_TRUE(input->key(RemoteInput::kKeyLeftShift, true));
        ASSERT_TRUE(waitFor([&] { return program->pointer()->modifiers == kShift; }));
        // Ten readings' time at least, had anything been reading.
        EXPECT_EQ(program->waitForSignal("ModifiersChanged", kShift, 500ms).has_value(), row.told);
        ASSERT_TRUE(input->key(RemoteInput::kKeyLeftShift, false));
        ASSERT_TRUE(waitFor([&] { return program->pointer()->modifiers == 0; }));
        ASSERT_TRUE(program->call("Release").ok());
    }
}

// Super is GNOME's overview key: a Super held to step out of the area must not open the overview
// when it is let go, while a Super tapped without leaving still does. The extension reads the
// modifiers and acts on them before it tells of them, so each signal marks a step taken.
TEST_F(GnomeShell, SuperUsedToStepOutDoesNotOpenTheOverview) {
    warpTo(kCentre.x, kCentre.y);
    confine(kArea);
    ASSERT_TRUE(program->call("SetHoldModifiers", "u", kSuper).ok());
    program->dropSignals();

    ASSERT_TRUE(input->key(RemoteInput::kKeyLeftMeta, true));
    ASSERT_TRUE(program->waitForSignal("ModifiersChanged"));
    ASSERT_TRUE(program->pointer()->modifiers & kSuper);
    ASSERT_TRUE(input->move(600, 0));
    expectPointerAt(1100, 350);
    ASSERT_TRUE(input->key(RemoteInput::kKeyLeftMeta, false));
    ASSERT_TRUE(program->waitForSignal("ModifiersChanged", 0));
    EXPECT_EQ(program->overviewActive(), false);

    // Back inside, the barriers hold again, and a tap of Super opens the overview as ever.
    warpTo(kCentre.x, kCentre.y);
    ASSERT_TRUE(input->move(1500, 0));
    expectPointerAt(699, 350);
    ASSERT_TRUE(input->key(RemoteInput::kKeyLeftMeta, true));
    ASSERT_TRUE(program->waitForSignal("ModifiersChanged"));
    ASSERT_TRUE(input->key(RemoteInput::kKeyLeftMeta, false));
    ASSERT_TRUE(program->waitForSignal("ModifiersChanged", 0));
    EXPECT_TRUE(waitFor([&] { return program->overviewActive() == true; }));
    program->setOverviewActive(false);
    EXPECT_TRUE(waitFor([&] { return program->overviewActive() == false; }));
}

TEST_F(GnomeShell, OnlyTheProgramMayChangeAnything) {
    warpTo(kCentre.x, kCentre.y);
    confine(kArea);
    auto stranger = connect();
    struct Change {
        const char* name;
        std::function<Reply(ShellBus&)> call;
    };
    const std::vector<Change> changes{
        {"Confine", [](ShellBus& b) { return b.call("Confine", "iiii", 0, 0, 2000, 2000); }},
        {"Release", [](ShellBus& b) { return b.call("Release"); }},
        {"SetHoldModifiers", [](ShellBus& b) { return b.call("SetHoldModifiers", "u", 1u); }},
        {"Warp", [](ShellBus& b) { return b.call("Warp", "ii", 1000, 600); }},
        {"SetOverlays", [](ShellBus& b) { return b.call("SetOverlays", "s", "{}"); }},
        {"GrabAccelerator", [](ShellBus& b) { return b.call("GrabAccelerator", "s", "<Control><Alt>0x2e"); }},
        {"UngrabAccelerator", [](ShellBus& b) { return b.call("UngrabAccelerator", "u", 1u); }},
        {"OpenRegionPicker", [](ShellBus& b) { return b.call("OpenRegionPicker"); }},
        {"CloseRegionPicker", [](ShellBus& b) { return b.call("CloseRegionPicker"); }},
    };
    for (const auto& change : changes) {
        const auto reply = change.call(*stranger);
        EXPECT_EQ(reply.errorName(), kAccessDenied) << change.name;
    }
    // Reading is open to all.
    for (const char* reader : {"Hello", "GetPointer", "GetWindows", "GetFocusedWindow", "GetMonitors"})
        EXPECT_TRUE(stranger->call(reader).ok()) << reader;
    // The stranger's Release and Warp did nothing.
    expectPointerAt(kCentre.x, kCentre.y);
    ASSERT_TRUE(input->move(1500, 0));
    expectPointerAt(699, 350);
}

// The region picker lies over both monitors and has the pointer's buttons and the keyboard to
// itself: it tells where the left button went down and came up again, in stage coordinates;
// Escape cancels it; other keys and buttons end nothing.
TEST_F(GnomeShell, TheRegionPickerTellsWhereTheDragWent) {
    struct Row {
        const char* name;
        PointerState from;
        std::function<void()> act;  // from `from`, until the picker ends
        std::vector<double> told;   // drawn, x1, y1, x2, y2
    };
    const std::vector<Row> rows{
        {"a drag across both monitors",
         {300, 200, 0},
         [&] {
             ASSERT_TRUE(input->button(RemoteInput::kButtonLeft, true));
             moveTo(1500, 500);
             ASSERT_TRUE(input->button(RemoteInput::kButtonLeft, false));
         },
         {1, 300, 200, 1500, 500}},
        {"up and to the left",
         {1800, 700, 0},
         [&] {
             ASSERT_TRUE(input->button(RemoteInput::kButtonLeft, true));
             moveTo(100, 50);
             ASSERT_TRUE(input->button(RemoteInput::kButtonLeft, false));
         },
         {1, 1800, 700, 100, 50}},
        {"Escape after other keys and the right button",
         {500, 350, 0},
         [&] {
             ASSERT_TRUE(input->combination({KEY_A}));
             ASSERT_TRUE(input->button(BTN_RIGHT, true) && input->button(BTN_RIGHT, false));
             ASSERT_TRUE(input->combination({KEY_ESC}));
         },
         {0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        moveTo(row.from.x, row.from.y);
        program->dropSignals();
        std::uint32_t picker = 0;
        auto opened = program->call("OpenRegionPicker");
        ASSERT_TRUE(opened.read("u", &picker)) << opened.errorName() << ": " << opened.errorMessage();
        row.act();
        const auto ended = program->waitForSignal("RegionPickerEnded", picker);
        ASSERT_TRUE(ended) << "the picker did not end";
        EXPECT_EQ(ended->rest, row.told);
    }
}

TEST_F(GnomeShell, DisablingTheExtensionUndoesEverything) {
    warpTo(kCentre.x, kCentre.y);
    confine(kArea);
    std::uint32_t action = 0;
    ASSERT_TRUE(program->call("GrabAccelerator", "s", "<Control><Alt>0x2e").read("u", &action));
    ASSERT_NE(action, 0u);
    const auto toggle = [&](const char* method) {
        int done = 0;
        ASSERT_TRUE(program
                        ->callOn("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions", method,
                                 "s", GnomeSession::kUuid)
                        .read("b", &done));
        ASSERT_TRUE(done) << method;
    };

    toggle("DisableExtension");
    ASSERT_TRUE(waitFor([&] { return !program->hasOwner(ShellBus::kService); })) << "the name is still owned";
    ASSERT_TRUE(input->move(1000, 0));

    toggle("EnableExtension");
    ASSERT_TRUE(waitFor([&] { return program->call("Hello").ok(); }));
    // The barriers went with the extension: the move above was not held.
    expectPointerAt(1500, 350);
    // So did the key binding: it can be taken again.
    std::uint32_t again = 0;
    ASSERT_TRUE(waitFor(
        [&] { return program->call("GrabAccelerator", "s", "<Control><Alt>0x2e").read("u", &again); }));
    EXPECT_NE(again, 0u);
    // And the new instance knows the program.
    confine(kArea);
}

// "Prompt me" with the extension switched off: the program's client, waiting for it, asks GNOME
// Shell to switch it on (the shell's own EnableExtension), and takes it when it comes.
TEST_F(GnomeShell, APromptSwitchesTheExtensionOnAndTheProgramTakesIt) {
    int done = 0;
    ASSERT_TRUE(program
                    ->callOn("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                             "DisableExtension", "s", GnomeSession::kUuid)
                    .read("b", &done) &&
                done);
    ASSERT_TRUE(waitFor([&] { return !program->hasOwner(ShellBus::kService); }));

    auto connection =
        desktop::DBusConnection::open(desktop::DBusConnection::Bus::session, session->busAddress());
    ASSERT_TRUE(connection);
    sim::SimLogSink sink;
    const Log log(sink);
    std::string why;
    auto client = gnome::GnomeShell::follow(connection->bus(), log.main, why);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->isLost()) << "the extension answered while switched off";
    gnome::GnomePermissions permissions(*client, "switched off");
    EXPECT_FALSE(permissions.isAccessibilityTrusted());

    permissions.enablePointerHolding();
    EXPECT_TRUE(waitFor([&] {
        connection->waitAndProcess(std::chrono::milliseconds(20));
        return permissions.isAccessibilityTrusted();
    })) << "the extension did not come; the program said: "
        << testing::PrintToString(sink.messages("main"));
    // The version the shell gives itself, as the extension tells it.
    const std::string version = program->shellVersion();
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(client->shellVersion(), version);
    // The program of this test's fixture is known to the new instance too.
    ASSERT_TRUE(waitFor([&] { return program->call("Release").ok(); }));
}

TEST_F(GnomeShell, WindowsAreListedWithTheirApplication) {
    // New windows open on the pointer's monitor.
    warpTo(kCentre.x, kCentre.y);
    program->dropSignals();
    auto* foot = session->client({"foot", "--app-id=halterby-foot", "sleep", "100000"});
    ASSERT_TRUE(session->x11Display()) << "Xwayland did not start";
    auto* xterm = session->client(
        {"xterm", "-T", "HalterbyXterm", "-geometry", "40x10+30+80", "-e", "sleep", "100000"});
    nlohmann::json footEntry;
    nlohmann::json xtermEntry;
    ASSERT_TRUE(waitForWindow("halterby-foot", &footEntry)) << tailOf(session->dir() / "clients.log");
    ASSERT_TRUE(waitForWindow("HalterbyXterm", &xtermEntry)) << tailOf(session->dir() / "clients.log");
    EXPECT_TRUE(program->waitForSignal("WindowsChanged"));

    struct Expected {
        const nlohmann::json& entry;
        pid_t pid;
        bool xwayland;
    };
    for (const auto& [entry, pid, xwayland] :
         {Expected{footEntry, foot->pid(), false}, Expected{xtermEntry, xterm->pid(), true}}) {
        SCOPED_TRACE(entry.dump());
        EXPECT_EQ(entry["pid"], pid);
        EXPECT_EQ(entry["xwayland"], xwayland);
        EXPECT_EQ(entry["kind"], "normal");
        EXPECT_EQ(entry["onScreen"], true);
        EXPECT_EQ(entry["fullscreen"], false);
        EXPECT_TRUE(entry["title"].is_string());
        EXPECT_TRUE(entry["appName"].is_null() || entry["appName"].is_string());
        EXPECT_GT(entry["width"].get<int>(), 50);
        EXPECT_GT(entry["height"].get<int>(), 50);
        // On the primary monitor, below the top bar.
        EXPECT_GE(entry["x"].get<int>(), 0);
        EXPECT_GE(entry["y"].get<int>(), 0);
        EXPECT_LE(entry["x"].get<int>() + entry["width"].get<int>(), 1280);
    }
    EXPECT_EQ(xtermEntry["x"], 30);
    // foot's app_id names no installed application; xterm is known to the shell by its class.
    EXPECT_EQ(footEntry["appId"], "halterby-foot");
    EXPECT_TRUE(xtermEntry["appId"].is_string() && !xtermEntry["appId"].get<std::string>().empty());
    EXPECT_EQ(xtermEntry["title"], "HalterbyXterm");

    // Front to back: a clicked window comes first, focused, and GetFocusedWindow names it.
    ASSERT_TRUE(waitForWindow("halterby-foot", &footEntry));
    ASSERT_TRUE(waitForWindow("HalterbyXterm", &xtermEntry));
    // Each click moves the focus, starting from the window that has it not: a click into an
    // X11 window that took the focus as it was mapped (mapped below the other) leaves it where
    // it is on GNOME Shell 48.
    const auto inside = [](const nlohmann::json& w) {
        return PointerState{w["x"].get<int>() + w["width"].get<int>() / 2,
                            w["y"].get<int>() + w["height"].get<int>() / 2, 0};
    };
    // Both shown first: on GNOME Shell 48 an Xwayland window can be listed before it is shown
    // and take the focus when it is, even after a click gave it to the other. A click lands
    // only on a shown window, so once the xterm took one, it is past that.
    clickToFocus(inside(xtermEntry), xtermEntry["id"]);
    std::array<std::pair<std::uint64_t, PointerState>, 3> clicks{{
        {xtermEntry["id"], inside(xtermEntry)},
        {footEntry["id"], inside(footEntry)},
        {xtermEntry["id"], inside(xtermEntry)},
    }};
    const std::size_t first = program->focusedWindow() == clicks[0].first ? 1 : 0;
    for (std::size_t i = first; i < first + 2; ++i) {
        const auto& [id, where] = clicks[i];
        clickToFocus(where, id);
        EXPECT_EQ(program->focusedWindow(), id);
        // The stacking may follow the focus a moment later.
        nlohmann::json windows;
        EXPECT_TRUE(waitFor([&] {
            windows = program->json("GetWindows");
            return windows.is_array() && !windows.empty() && windows[0]["id"] == id;
        })) << windows.dump();
        ASSERT_TRUE(windows.is_array() && !windows.empty());
        EXPECT_EQ(windows[0]["focused"], true);
        for (std::size_t k = 1; k < windows.size(); ++k) EXPECT_EQ(windows[k]["focused"], false);
    }
}

TEST_F(GnomeShell, MonitorsAreListedPrimaryFirst) {
    const auto monitors = program->json("GetMonitors");
    ASSERT_TRUE(monitors.is_array()) << monitors.dump();
    ASSERT_EQ(monitors.size(), 2u) << monitors.dump();
    struct Expected {
        int x, y, width, height;
        bool primary;
    };
    const std::array<Expected, 2> expected{{{0, 0, 1280, 800, true}, {1280, 0, 1024, 768, false}}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(monitors[i].dump());
        const auto& m = monitors[i];
        EXPECT_EQ(m["x"], expected[i].x);
        EXPECT_EQ(m["y"], expected[i].y);
        EXPECT_EQ(m["width"], expected[i].width);
        EXPECT_EQ(m["height"], expected[i].height);
        EXPECT_EQ(m["primary"], expected[i].primary);
        EXPECT_EQ(m["scale"], 1);
        EXPECT_TRUE(m["index"].is_number());
        // Mutter names its virtual monitors Meta-0, Meta-1, ...
        EXPECT_TRUE(m["connector"].get<std::string>().starts_with("Meta-"));
        for (const char* key : {"vendor", "product", "serial"}) EXPECT_TRUE(m[key].is_string()) << key;
    }
}

// Three windows, none over another: a Wayland terminal on the primary monitor, placed there by
// the shell, and two X terminals on the second monitor where they ask to be.
class GnomeShellWindows : public GnomeShell {
protected:
    std::map<std::string, WindowInfo> windows;

    std::string nameOf(std::uint64_t id) {
        for (const auto& [name, w] : windows)
            if (w.id == id) return name;
        return "window " + std::to_string(id);
    }

    void SetUp() override {
        GnomeShell::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(session->x11Display()) << "Xwayland did not start";
        // New windows open on the pointer's monitor.
        warpTo(kCentre.x, kCentre.y);
        session->client({"foot", "--app-id=halterby-foot", "sleep", "100000"});
        ASSERT_TRUE(waitForWindow("halterby-foot"));
        session->client(
            {"xterm", "-T", "HalterbyLeft", "-geometry", "30x8+1300+60", "-e", "sleep", "100000"});
        session->client(
            {"xterm", "-T", "HalterbyRight", "-geometry", "30x8+1800+400", "-e", "sleep", "100000"});
        for (const char* name : {"HalterbyLeft", "HalterbyRight", "halterby-foot"}) {
            const auto w = waitForWindow(name);
            ASSERT_TRUE(w) << name << " did not appear: " << tailOf(session->dir() / "clients.log");
            windows[name] = *w;
        }
        for (const auto& [name, w] : windows) {
            for (const auto& [other, o] : windows) {
                if (name != other) {
                    ASSERT_FALSE(o.frame.contains(w.centre())) << name << " is under " << other;
                }
            }
        }
        // A new window is listed before it is shown, and takes the focus as it is shown: each is
        // clicked until it has it, so that none takes it later, in the middle of a test.
        for (const auto& [name, w] : windows) {
            SCOPED_TRACE(name);
            clickToFocus(w.centre(), w.id);
        }
    }
};

TEST_F(GnomeShellWindows, ClicksFocusAndShieldsSwallowThem) {
    struct Row {
        const char* target;    // the window under the shield
        const char* sentinel;  // clicked after it: focused next, unless the shield let a click through
        const char* focusedBefore;
    };
    const std::array<Row, 2> rows{{
        {"halterby-foot", "HalterbyRight", "HalterbyLeft"},
        {"HalterbyLeft", "halterby-foot", "HalterbyRight"},
    }};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        const auto& target = windows[row.target];
        clickToFocus(windows[row.focusedBefore].centre(), windows[row.focusedBefore].id);

        const auto shield = nlohmann::json{{"shield",
                                            {{{"x", target.frame.x},
                                              {"y", target.frame.y},
                                              {"width", target.frame.width},
                                              {"height", target.frame.height}}}}};
        ASSERT_TRUE(program->call("SetOverlays", "s", shield.dump().c_str()).ok());
        program->dropSignals();
        warpTo(target.centre().x, target.centre().y);
        ASSERT_TRUE(input->click());
        // Input is handled in order: once the sentinel has the focus, the click before it is done.
        clickToFocus(windows[row.sentinel].centre(), windows[row.sentinel].id);
        const auto change = program->takeSignal("FocusChanged");
        ASSERT_TRUE(change);
        EXPECT_EQ(nameOf(change->value), row.sentinel) << "the shielded window took the click";

        // Without the shield the same click focuses the window, and the program hears of it.
        ASSERT_TRUE(program->call("SetOverlays", "s", "{}").ok());
        clickToFocus(target.centre(), target.id);
        EXPECT_TRUE(program->waitForSignal("FocusChanged", target.id));
    }
}

TEST_F(GnomeShellWindows, BorderAndDimmingLetClicksThrough) {
    const auto& target = windows["HalterbyLeft"];
    clickToFocus(windows["halterby-foot"].centre(), windows["halterby-foot"].id);
    const nlohmann::json overlays = {
        {"border",
         {{"x", target.frame.x},
          {"y", target.frame.y},
          {"width", target.frame.width / 2},
          {"height", target.frame.height / 2},
          {"red", 1},
          {"green", 0.5},
          {"blue", 0},
          {"alpha", 1},
          {"lineWidth", target.frame.width},
          {"padding", 0}}},
        {"dim", {{"x", 1100}, {"y", 700}, {"width", 10}, {"height", 10}, {"opacity", 0.6}}},
        {"shield", nlohmann::json::array()}};
    const auto reply = program->call("SetOverlays", "s", overlays.dump().c_str());
    ASSERT_TRUE(reply.ok()) << reply.errorMessage();
    clickToFocus(target.centre(), target.id);
}

TEST_F(GnomeShellWindows, MalformedOverlaysAreRefusedAndChangeNothing) {
    const auto& target = windows["halterby-foot"];
    const auto& sentinel = windows["HalterbyRight"];
    clickToFocus(windows["HalterbyLeft"].centre(), windows["HalterbyLeft"].id);
    const auto shield = nlohmann::json{{"shield",
                                        {{{"x", target.frame.x},
                                          {"y", target.frame.y},
                                          {"width", target.frame.width},
                                          {"height", target.frame.height}}}}};
    ASSERT_TRUE(program->call("SetOverlays", "s", shield.dump().c_str()).ok());

    const std::array<const char*, 12> malformed{{
        "",
        "not json",
        "{\"shield\": [",
        "[]",
        "42",
        "null",
        "{\"shield\": {}}",
        "{\"shield\": [{\"x\": 0, \"y\": 0, \"width\": \"wide\", \"height\": 5}]}",
        "{\"shield\": [{\"x\": 0, \"y\": 0, \"width\": 5}]}",
        "{\"dim\": {\"x\": 0, \"y\": 0, \"width\": 5, \"height\": 5, \"opacity\": 7}}",
        "{\"border\": {\"x\": 0, \"y\": 0, \"width\": 5, \"height\": 5}}",
        "{\"border\": [1, 2, 3]}",
    }};
    for (const char* text : malformed) {
        const auto reply = program->call("SetOverlays", "s", text);
        EXPECT_EQ(reply.errorName(), kInvalidArgs) << text;
        EXPECT_FALSE(reply.errorMessage().empty()) << text;
    }

    // The shield is still there.
    program->dropSignals();
    warpTo(target.centre().x, target.centre().y);
    ASSERT_TRUE(input->click());
    clickToFocus(sentinel.centre(), sentinel.id);
    const auto change = program->takeSignal("FocusChanged");
    ASSERT_TRUE(change);
    EXPECT_EQ(nameOf(change->value), "HalterbyRight") << "the shield is gone";
}

TEST_F(GnomeShellWindows, TheProgramLeavingTakesEverythingDown) {
    const auto& target = windows["halterby-foot"];
    clickToFocus(windows["HalterbyLeft"].centre(), windows["HalterbyLeft"].id);
    const auto shield = nlohmann::json{{"shield",
                                        {{{"x", target.frame.x},
                                          {"y", target.frame.y},
                                          {"width", target.frame.width},
                                          {"height", target.frame.height}}}}};
    ASSERT_TRUE(program->call("SetOverlays", "s", shield.dump().c_str()).ok());
    std::uint32_t action = 0;
    ASSERT_TRUE(program->call("GrabAccelerator", "s", "<Control><Alt>0x2e").read("u", &action));
    ASSERT_NE(action, 0u);
    warpTo(kCentre.x, kCentre.y);
    confine(kArea);
    ASSERT_TRUE(program->call("OpenRegionPicker").ok());

    // Gone without a word, as when killed; the picker goes too, or it would take the click below.
    program.reset();
    program = connect();
    ASSERT_TRUE(input->move(1000, 0));
    expectPointerAt(1500, 350);
    clickToFocus(target.centre(), target.id);

    // The key binding was let go: a new program can take it again.
    ASSERT_TRUE(program->ownProgramName());
    std::uint32_t again = 0;
    ASSERT_TRUE(waitFor(
        [&] { return program->call("GrabAccelerator", "s", "<Control><Alt>0x2e").read("u", &again); }));
    EXPECT_NE(again, 0u);
}

TEST_F(GnomeShell, GrabbedAcceleratorsReachTheProgram) {
    struct Row {
        const char* accelerator;
        std::vector<int> keys;  // evdev codes, pressed in order
    };
    // A hex number is an XKB keycode (evdev + 8): 0x2e is evdev 38, the L key.
    const std::array<Row, 3> rows{{
        {"<Control><Alt>0x2e", {RemoteInput::kKeyLeftCtrl, RemoteInput::kKeyLeftAlt, 38}},
        {"<Shift><Super>F7", {RemoteInput::kKeyLeftShift, RemoteInput::kKeyLeftMeta, 65}},
        {"<Control>KP_Add", {RemoteInput::kKeyLeftCtrl, 78}},
    }};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.accelerator);
        std::uint32_t action = 0;
        ASSERT_TRUE(program->call("GrabAccelerator", "s", row.accelerator).read("u", &action));
        ASSERT_NE(action, 0u);
        program->dropSignals();
        ASSERT_TRUE(input->combination(row.keys));
        EXPECT_TRUE(program->waitForSignal("AcceleratorActivated", action));

        int released = 0;
        ASSERT_TRUE(program->call("UngrabAccelerator", "u", action).read("b", &released));
        EXPECT_TRUE(released);
        ASSERT_TRUE(program->call("UngrabAccelerator", "u", action).read("b", &released));
        EXPECT_FALSE(released) << "let go twice";
    }
    for (const char* bad : {"", "<Control>NoSuchKey", "<Control><Alt>", "<Control", "0xzz"}) {
        std::uint32_t action = 1;
        ASSERT_TRUE(program->call("GrabAccelerator", "s", bad).read("u", &action));
        EXPECT_EQ(action, 0u) << bad;
    }
}

// A combination one of GNOME's own bindings holds cannot be grabbed; watched, its presses
// reach the program as well (GNOME binds Shift+Ctrl+Alt+Escape to cycling back through the
// panels), whichever way it is spelt. A combination nothing binds cannot be watched.
TEST_F(GnomeShell, TheShellsOwnBindingsCanBeWatched) {
    std::uint32_t action = 1;
    ASSERT_TRUE(program->call("GrabAccelerator", "s", "<Control><Alt><Shift>0x09").read("u", &action));
    EXPECT_EQ(action, 0u) << "the shell binds it already";
    for (const char* unbound : {"<Control><Alt><Shift>F12", "Escape", "<Control><Alt><Shift>"}) {
        ASSERT_TRUE(program->call("WatchAccelerator", "s", unbound).read("u", &action));
        EXPECT_EQ(action, 0u) << unbound;
    }

    ASSERT_TRUE(program->call("WatchAccelerator", "s", "<Primary><Shift><Alt>escape").read("u", &action));
    ASSERT_NE(action, 0u);
    program->dropSignals();
    ASSERT_TRUE(input->combination(
        {RemoteInput::kKeyLeftCtrl, RemoteInput::kKeyLeftAlt, RemoteInput::kKeyLeftShift, 1 /* Escape */}));
    EXPECT_TRUE(program->waitForSignal("AcceleratorActivated", action));

    int released = 0;
    ASSERT_TRUE(program->call("UngrabAccelerator", "u", action).read("b", &released));
    EXPECT_TRUE(released);
    program->dropSignals();
    ASSERT_TRUE(input->combination(
        {RemoteInput::kKeyLeftCtrl, RemoteInput::kKeyLeftAlt, RemoteInput::kKeyLeftShift, 1 /* Escape */}));
    EXPECT_FALSE(program->waitForSignal("AcceleratorActivated", action, std::chrono::milliseconds(500)))
        << "heard after the watch ended";
}

}  // namespace
}  // namespace halterby::gnometest
