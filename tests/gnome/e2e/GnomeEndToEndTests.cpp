// The real program in a real headless GNOME Shell with Halterby's extension: it locks the
// active window, a Wayland-native one (foot) and an X one through Xwayland (xterm), with its
// toggle hotkey; pushes in every direction never get the pointer out; the panic hotkey frees
// it at once; the hold-to-release modifier lets it out while held; the click shield swallows a
// click on another window; the lock follows the focus to another window; a killed program
// leaves the pointer free; a profile arms the lock by itself; the border lies on the locked
// window's edge; and the window picker locks the window picked.

#include <gtest/gtest.h>

#include <algorithm>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>

#include "model/Settings.h"
#include "tests/gnome/support/GnomeSession.h"
#include "tests/gnome/support/ShellBus.h"

namespace halterby::gnometest {
namespace {

const GnomeSources kSources{HALTERBY_GNOME_EXTENSION_DIR, HALTERBY_GNOME_SUPPORT_DIR};
constexpr const char* kTitle = "halterby-target";
constexpr const char* kOtherTitle = "halterby-other";

struct Frame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    [[nodiscard]] bool contains(const PointerState& p) const {
        return p.x >= x && p.x <= x + width - 1 && p.y >= y && p.y <= y + height - 1;
    }
    [[nodiscard]] std::pair<int, int> centre() const { return {x + width / 2, y + height / 2}; }
    friend bool operator==(const Frame&, const Frame&) = default;
};

struct Client {
    const char* name;
    std::vector<std::string> argv;  // opens a window titled kTitle
};

std::vector<std::string> footTitled(const char* title, const char* size) {
    return {"foot", std::string("--title=") + title, std::string("--window-size-pixels=") + size, "sleep",
            "100000"};
}
std::vector<std::string> xtermTitled(const char* title, const char* geometry) {
    return {"xterm", "-T", title, "-geometry", geometry, "-e", "sleep", "100000"};
}

class GnomeEndToEnd : public testing::Test {
protected:
    std::unique_ptr<GnomeSession> session;
    RemoteInput input;
    std::unique_ptr<ShellBus> bus;
    std::unique_ptr<Child> halterby;

    /// The session's monitors, and whether Halterby's extension is switched on at its start.
    [[nodiscard]] virtual std::vector<std::string> monitors() const { return {"1280x800"}; }
    [[nodiscard]] virtual bool isExtensionOnAtStart() const { return true; }

    void TearDown() override {
        if (HasFailure() && session) session->keep();
    }

    void SetUp() override {
        std::string error;
        bool unavailable = false;
        session = GnomeSession::start(kSources, monitors(), error, unavailable, isExtensionOnAtStart());
        if (!session && unavailable) GTEST_SKIP() << "GNOME Shell cannot start here: " << error;
        ASSERT_TRUE(session) << error;
        ASSERT_TRUE(input.start(*session, kSources)) << "no remote desktop session";
        bus = ShellBus::connect(session->busAddress());
        ASSERT_TRUE(bus);
    }

    /// `platform`: Qt's, for its windows; off screen unless a test looks at them.
    void startHalterby(const Settings& settings, const std::string& platform = "offscreen") {
        const auto config = session->dir() / "config" / "halterby" / "Halterby.Settings.v1.json";
        std::filesystem::create_directories(config.parent_path());
        std::ofstream(config) << *encodeSettings(settings);
        auto env = session->environment();
        env.emplace_back("XDG_CURRENT_DESKTOP=GNOME");
        env.push_back("QT_QPA_PLATFORM=" + platform);
        halterby = Child::spawn({HALTERBY_BINARY}, env, session->dir() / "halterby.log");
        ASSERT_TRUE(halterby);
        ASSERT_TRUE(waitFor([&] { return ctl("status") == 0; }, 20s))
            << "halterbyctl never reached the program; its log:\n"
            << tailOf(session->dir() / "halterby.log");
    }

    int ctl(const std::string& command) {
        auto child =
            Child::spawn({HALTERBY_CTL_BINARY, command},
                         {"DBUS_SESSION_BUS_ADDRESS=" + session->busAddress()}, session->dir() / "ctl.log");
        return child ? child->kill(0, 10s) : -1;
    }

    [[nodiscard]] bool isConfining() {
        auto child = Child::spawn({HALTERBY_CTL_BINARY, "status", "--json"},
                                  {"DBUS_SESSION_BUS_ADDRESS=" + session->busAddress()},
                                  session->dir() / "status.log", false, false, true);
        const auto line = child ? child->readLine() : std::nullopt;
        return line && line->find("\"confining\":true") != std::string::npos;
    }

    /// The window with `title`, once the shell lists it where it placed it (a new window is
    /// listed at first where its client asked, then moved; two readings agreeing tell it stays).
    std::optional<std::pair<std::uint64_t, Frame>> window(const char* title) {
        const auto read = [&] { return listed(title); };
        std::optional<std::pair<std::uint64_t, Frame>> found;
        waitFor(
            [&] {
                const auto first = read();
                if (!first) return false;
                const auto settled = [&] {
                    const auto again = read();
                    return again && again->second == first->second;
                };
                // Moved within a few frames of mapping, or not at all.
                if (waitFor([&] { return !settled(); }, 200ms)) return false;
                found = first;
                return true;
            },
            20s);
        return found;
    }

    /// The window with `title` as the shell lists it now.
    std::optional<std::pair<std::uint64_t, Frame>> listed(const char* title) {
        const auto all = bus->json("GetWindows");
        if (!all.is_array()) return std::nullopt;
        for (const auto& w : all) {
            if (w.value("title", "") != title || w.value("width", 0) <= 0) continue;
            return std::pair(
                w.value("id", std::uint64_t{0}),
                Frame{w.value("x", 0), w.value("y", 0), w.value("width", 0), w.value("height", 0)});
        }
        return std::nullopt;
    }

    /// The box Halterby last had the shell hold the pointer in, as its log says.
    std::optional<Frame> heldBox() {
        std::ifstream in(session->dir() / "halterby.log");
        std::string line;
        std::optional<Frame> last;
        while (std::getline(in, line)) {
            Frame f;
            const auto at = line.find("GNOME Shell holds the pointer in ");
            if (at != std::string::npos &&
                std::sscanf(line.c_str() + at, "GNOME Shell holds the pointer in %d,%d %dx%d", &f.x, &f.y,
                            &f.width, &f.height) == 4)
                last = f;
        }
        return last;
    }

    /// The frame of the window with `title` once Halterby holds the pointer in it as the shell
    /// lists it: an X11 window's frame grows after it is first listed on GNOME Shell 48, which
    /// adds the title bar from a process of its own, and the lock follows it.
    std::optional<Frame> heldWindow(const char* title) {
        std::optional<Frame> held;
        waitFor([&] {
            const auto box = heldBox();
            const auto now = listed(title);
            if (box && now && now->second == *box) held = box;
            return held.has_value();
        });
        return held;
    }

    /// Moves the pointer to (x, y) by relative motions, as far as nothing holds it.
    bool moveTo(int x, int y) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const auto p = bus->pointer();
            if (!p) return false;
            if (p->x == x && p->y == y) return true;
            if (!input.move(x - p->x, y - p->y)) return false;
            waitFor(
                [&] {
                    const auto q = bus->pointer();
                    return q && (q->x != p->x || q->y != p->y);
                },
                1s);
        }
        const auto p = bus->pointer();
        return p && p->x == x && p->y == y;
    }

    /// Clicks into the window and waits until it has the focus.
    testing::AssertionResult focus(std::uint64_t id, const Frame& frame) {
        const auto [x, y] = frame.centre();
        if (!moveTo(x, y)) {
            const auto p = bus->pointer();
            return testing::AssertionFailure() << "the pointer did not reach " << x << "," << y << " but "
                                               << (p ? p->x : -1) << "," << (p ? p->y : -1);
        }
        if (!input.click()) return testing::AssertionFailure() << "no click";
        if (waitFor([&] { return bus->focusedWindow() == id; }, 5s)) return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "window " << id << " did not take the focus from " << bus->focusedWindow();
    }

    /// Pushes the pointer by each move; says where the first push that left `frame` put it.
    testing::AssertionResult staysInside(const Frame& frame, const std::vector<std::array<int, 2>>& moves) {
        for (const auto& [dx, dy] : moves) {
            const auto before = bus->pointer();
            if (!before || !input.move(dx, dy)) return testing::AssertionFailure() << "no pointer";
            // The motion is handled a moment after it was taken: wait for it to land.
            waitFor(
                [&] {
                    const auto p = bus->pointer();
                    return p && (p->x != before->x || p->y != before->y);
                },
                300ms);
            const auto p = bus->pointer();
            if (!p || !frame.contains(*p)) {
                return testing::AssertionFailure()
                       << "a push of (" << dx << ", " << dy << ") left it at (" << (p ? p->x : -1) << ", "
                       << (p ? p->y : -1) << "), outside " << frame.x << "," << frame.y << " " << frame.width
                       << "x" << frame.height;
            }
        }
        return testing::AssertionSuccess();
    }

    /// Starts Halterby as it ships with a foot window open, focused and locked onto; its frame.
    testing::AssertionResult lockedOnAFootWindow(Frame& frame) {
        startHalterby(Settings::defaults());
        if (HasFatalFailure()) return testing::AssertionFailure() << "Halterby did not start";
        session->client(footTitled(kTitle, "400x300"));
        const auto target = window(kTitle);
        if (!target) return testing::AssertionFailure() << "the foot window never showed";
        if (auto focused = focus(target->first, target->second); !focused) return focused;
        if (ctl("lock") != 0) return testing::AssertionFailure() << "halterbyctl lock failed";
        if (!waitFor([&] { return isConfining(); })) return testing::AssertionFailure() << "never confining";
        frame = target->second;
        return testing::AssertionSuccess();
    }

    /// Free: a long push left reaches the screen's left edge.
    bool isFree() {
        if (!input.move(-3000, 0)) return false;
        return waitFor(
            [&] {
                const auto p = bus->pointer();
                return p && p->x == 0;
            },
            2s);
    }
};

const std::vector<std::array<int, 2>> kPushes{{2000, 0},    {0, 2000},     {-2000, 0},     {0, -2000},
                                              {1500, 1500}, {-1500, 1500}, {-1500, -1500}, {1500, -1500},
                                              {37, 11},     {-900, 3},     {5, 700},       {-3, -1}};

class ActiveWindowLock : public GnomeEndToEnd, public testing::WithParamInterface<Client> {};

TEST_P(ActiveWindowLock, HoldsThePointerUntilThePanicHotkey) {
    startHalterby(Settings::defaults());
    session->client(GetParam().argv);
    const auto target = window(kTitle);
    ASSERT_TRUE(target) << "the window never appeared";
    const auto [id, frame] = *target;
    ASSERT_TRUE(focus(id, frame));

    // The toggle hotkey, Ctrl+Alt+L, bound in the shell.
    ASSERT_TRUE(waitFor(
        [&] {
            input.combination({KEY_LEFTCTRL, KEY_LEFTALT, KEY_L});
            return waitFor([&] { return isConfining(); }, 1s);
        },
        10s))
        << tailOf(session->dir() / "halterby.log");
    const auto held = heldWindow(kTitle);
    ASSERT_TRUE(held) << "the lock is not on the window as listed (first listed " << frame.x << "," << frame.y
                      << " " << frame.width << "x" << frame.height << ")";
    EXPECT_TRUE(staysInside(*held, kPushes));

    // The panic hotkey, Ctrl+Alt+Shift+Escape, lets go at once.
    ASSERT_TRUE(input.combination({KEY_LEFTCTRL, KEY_LEFTALT, KEY_LEFTSHIFT, KEY_ESC}));
    ASSERT_TRUE(waitFor([&] { return !isConfining(); }));
    EXPECT_TRUE(isFree());
}

INSTANTIATE_TEST_SUITE_P(Clients, ActiveWindowLock,
                         testing::Values(Client{"foot", footTitled(kTitle, "500x350")},
                                         Client{"xterm", xtermTitled(kTitle, "60x20+300+200")}),
                         [](const testing::TestParamInfo<Client>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(GnomeEndToEnd, HoldToReleaseTheShieldAndFollowingTheFocus) {
    Settings settings = Settings::defaults();
    settings.holdToReleaseModifier = ModifierKey::shift;
    startHalterby(settings);
    session->client(footTitled(kTitle, "400x300"));
    // Big enough to be a window one locks onto (200x150 at least), beside the first.
    session->client(xtermTitled(kOtherTitle, "45x14+860+60"));
    const auto target = window(kTitle);
    const auto other = window(kOtherTitle);
    ASSERT_TRUE(target && other);
    ASSERT_TRUE(focus(target->first, target->second));
    ASSERT_EQ(ctl("lock"), 0);
    ASSERT_TRUE(waitFor([&] { return isConfining(); }));
    ASSERT_TRUE(staysInside(target->second, {{2000, 0}, {-2000, -2000}}));

    // Shift held: the barriers step aside and the pointer reaches the other window; a click
    // there lands on the shield, and the other window does not take the focus.
    ASSERT_TRUE(input.key(KEY_LEFTSHIFT, true));
    const auto [ox, oy] = other->second.centre();
    EXPECT_TRUE(moveTo(ox, oy)) << "the pointer was still held with Shift down";
    ASSERT_TRUE(input.click());
    ASSERT_TRUE(input.key(KEY_LEFTSHIFT, false));
    EXPECT_FALSE(waitFor([&] { return bus->focusedWindow() == other->first; }, 1s))
        << "the click went through the shield";

    // Shift let go: held again once back inside.
    const auto [tx, ty] = target->second.centre();
    ASSERT_TRUE(moveTo(tx, ty));
    EXPECT_TRUE(staysInside(target->second, {{2000, 0}, {0, 2000}}));

    // The focus moves to the other window (Alt+Tab): the lock follows it.
    ASSERT_TRUE(input.combination({KEY_LEFTALT, KEY_TAB}));
    ASSERT_TRUE(waitFor([&] { return bus->focusedWindow() == other->first; }, 5s));
    EXPECT_TRUE(waitFor(
        [&] {
            const auto p = bus->pointer();
            input.move(1, 0);
            return p && other->second.contains(*p);
        },
        5s))
        << "the pointer was not brought into the newly focused window; the windows: "
        << bus->json("GetWindows").dump();
    EXPECT_TRUE(staysInside(other->second, kPushes));
}

// Super, the hold key Halterby starts with, is also GNOME's overview key: held, it lets the
// pointer out; let go outside, it neither opens the overview nor leaves the pointer free.
TEST_F(GnomeEndToEnd, SuperHeldStepsOutWithoutOpeningTheOverview) {
    Frame frame;
    ASSERT_TRUE(lockedOnAFootWindow(frame));

    ASSERT_TRUE(input.key(KEY_LEFTMETA, true));
    EXPECT_TRUE(moveTo(frame.x + frame.width + 150, frame.y + frame.height / 2))
        << "the pointer was still held with Super down";
    ASSERT_TRUE(input.key(KEY_LEFTMETA, false));
    EXPECT_FALSE(waitFor([&] { return bus->overviewActive() == true; }, 1s))
        << "letting go of Super opened the overview";
    if (bus->overviewActive() == true) bus->setOverviewActive(false);

    const auto [tx, ty] = frame.centre();
    ASSERT_TRUE(moveTo(tx, ty));
    EXPECT_TRUE(staysInside(frame, kPushes));
}

// Stepping out with the hold key and letting go of it out there, or locking with the pointer
// elsewhere: the pointer is brought in before anything holds it (barriers raised around a
// pointer outside would keep it out), and the way back in on a slant and the pushes after it
// stay inside.
TEST_F(GnomeEndToEnd, APointerOutsideWhenTheLockComesBackIsBroughtInAndHeld) {
    Frame frame;
    ASSERT_TRUE(lockedOnAFootWindow(frame));
    const auto isInside = [&] {
        const auto p = bus->pointer();
        return p && frame.contains(*p);
    };
    const auto onScreen = [](int x, int y) {
        return std::array<int, 2>{std::clamp(x, 0, 1279), std::clamp(y, 0, 799)};
    };

    // Super held, out above and right of the window, let go there.
    ASSERT_TRUE(input.key(KEY_LEFTMETA, true));
    const auto [ax, ay] = onScreen(frame.x + frame.width + 150, frame.y - 60);
    ASSERT_TRUE(moveTo(ax, ay)) << "the pointer was still held with Super down";
    ASSERT_TRUE(input.key(KEY_LEFTMETA, false));
    EXPECT_TRUE(waitFor(isInside, 5s)) << "Super let go outside left the pointer out there";
    // Back in on a slant, then the push out to the right that used to get through.
    EXPECT_TRUE(staysInside(frame, {{-600, 50}, {2000, 0}, {1500, -1500}}));

    // A lock begun with the pointer below and left of the window.
    ASSERT_EQ(ctl("release"), 0);
    ASSERT_TRUE(waitFor([&] { return !isConfining(); }));
    const auto [bx, by] = onScreen(frame.x - 120, frame.y + frame.height + 90);
    ASSERT_TRUE(moveTo(bx, by));
    ASSERT_EQ(ctl("lock"), 0);
    EXPECT_TRUE(waitFor(isInside, 5s)) << "the lock began with the pointer left outside";
    EXPECT_TRUE(staysInside(frame, kPushes));
}

// GNOME switches its extensions off while the screen is locked (and off and on when another
// extension is switched off): the program waits for its extension, and holds the pointer again
// the moment it is back, bringing in a pointer that roamed meanwhile.
TEST_F(GnomeEndToEnd, TheLockComesBackWithTheExtension) {
    Frame frame;
    ASSERT_TRUE(lockedOnAFootWindow(frame));
    const auto switchExtension = [&](const char* method) {
        int done = 0;
        return bus->callOn("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions", method, "s",
                           GnomeSession::kUuid)
                   .read("b", &done) &&
               done != 0;
    };

    ASSERT_TRUE(switchExtension("DisableExtension"));
    ASSERT_TRUE(waitFor([&] { return !bus->hasOwner(ShellBus::kService); }));
    // Nothing holds the pointer now (the extension's own checks show the barriers go with it),
    // and nothing can say where it is: it is pushed far off to the left.
    ASSERT_TRUE(input.move(-3000, 0));
    EXPECT_EQ(ctl("status"), 0) << "the program ended with its extension; its log:\n"
                                << tailOf(session->dir() / "halterby.log");

    ASSERT_TRUE(switchExtension("EnableExtension"));
    EXPECT_TRUE(waitFor(
        [&] {
            const auto p = bus->pointer();
            return p && frame.contains(*p);
        },
        5s))
        << "the pointer was not brought back in; the program's log:\n"
        << tailOf(session->dir() / "halterby.log");
    EXPECT_TRUE(staysInside(frame, kPushes));
}

// ----- The region picker, an extension switched on later, and the windows' application -----

/// What a test of these reads and runs besides the shared fixture's helpers.
class GnomeSessionEndToEnd : public GnomeEndToEnd {
protected:
    /// halterbyctl with these arguments; its exit status, and what it said on standard error.
    std::pair<int, std::string> ctlSays(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{HALTERBY_CTL_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto log = session->dir() / "ctl-said.log";
        std::filesystem::remove(log);
        auto child = Child::spawn(argv, {"DBUS_SESSION_BUS_ADDRESS=" + session->busAddress()}, log);
        const int status = child ? child->kill(0, 10s) : -1;
        return {status, tailOf(log)};
    }

    /// `halterbyctl status --json`, read.
    nlohmann::json status() {
        auto child = Child::spawn({HALTERBY_CTL_BINARY, "status", "--json"},
                                  {"DBUS_SESSION_BUS_ADDRESS=" + session->busAddress()},
                                  session->dir() / "status.log", false, false, true);
        const auto line = child ? child->readLine() : std::nullopt;
        return line ? nlohmann::json::parse(*line, nullptr, false) : nlohmann::json();
    }

    bool halterbySaid(const std::string& line) {
        std::ifstream in(session->dir() / "halterby.log");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find(line) != std::string::npos;
    }

    /// Moves the pointer to (x, y) in stage pixels however far a relative motion goes on the
    /// monitors it crosses (twice as far at scale 2): each step's own gain is measured. Across
    /// or up and down in turn, never diagonally: mutter keeps a diagonal from passing a
    /// monitor's corner, and GNOME's hot corner of a monitor stops the pointer coming in beside
    /// it; a way that does not move is left for the other.
    bool glideTo(int x, int y) {
        double gain = 1;
        bool preferAcross = true;
        for (int attempt = 0; attempt < 20; ++attempt) {
            const auto p = bus->pointer();
            if (!p) return false;
            if (p->x == x && p->y == y) return true;
            const bool across = p->x != x && (p->y == y || preferAcross);
            const double distance = across ? x - p->x : y - p->y;
            if (!(across ? input.moveBy(distance / gain, 0) : input.moveBy(0, distance / gain))) return false;
            waitFor(
                [&] {
                    const auto q = bus->pointer();
                    return q && (q->x != p->x || q->y != p->y);
                },
                1s);
            const auto q = bus->pointer();
            if (!q) return false;
            const double moved = (across ? q->x - p->x : q->y - p->y) / (distance / gain);
            if (moved > 0.25) {
                gain = moved;
            } else {
                gain = 1;
                preferAcross = !across;
            }
        }
        const auto p = bus->pointer();
        return p && p->x == x && p->y == y;
    }
};

struct PickCase {
    const char* name;
    std::vector<std::string> monitors;  // left to right, the first primary
    std::vector<double> scales;
    std::array<int, 2> from;  // stage pixels
    std::array<int, 2> to;
    const char* target;  // as the program names the drawn region
    Frame held;
};

class RegionPickerEndToEnd : public GnomeSessionEndToEnd, public testing::WithParamInterface<PickCase> {
protected:
    [[nodiscard]] std::vector<std::string> monitors() const override { return GetParam().monitors; }
};

// The region picker is drawn by the shell over every monitor: the region dragged out is the one
// locked, below the top bar, on a second monitor, at scale 2 (where the program's own window
// came out 32 pixels too high, at half the size, or on one monitor only).
TEST_P(RegionPickerEndToEnd, TheDraggedRegionIsTheLockedOne) {
    const PickCase& c = GetParam();
    if (std::any_of(c.scales.begin(), c.scales.end(), [](double scale) { return scale != 1; })) {
        ASSERT_TRUE(session->setScales(c.scales));
    }
    startHalterby(Settings::defaults());
    ASSERT_TRUE(glideTo(c.from[0], c.from[1]));
    ASSERT_EQ(ctlSays({"target", "region"}).first, 0);
    ASSERT_TRUE(waitFor([&] { return halterbySaid("The desktop shows the region picker"); }))
        << tailOf(session->dir() / "halterby.log");
    ASSERT_TRUE(input.button(RemoteInput::kButtonLeft, true));
    ASSERT_TRUE(glideTo((c.from[0] + c.to[0]) / 2, (c.from[1] + c.to[1]) / 2));
    ASSERT_TRUE(glideTo(c.to[0], c.to[1]));
    ASSERT_TRUE(input.button(RemoteInput::kButtonLeft, false));

    EXPECT_TRUE(waitFor([&] {
        const auto now = status();
        return now.value("target", "") == c.target && now.value("confining", false);
    })) << "the program holds "
        << status().dump() << "; its log:\n"
        << tailOf(session->dir() / "halterby.log");
    // The drag ended on a corner of the region, just outside it; pushed from the middle, the
    // pointer stays in.
    const auto [cx, cy] = c.held.centre();
    ASSERT_TRUE(glideTo(cx, cy));
    EXPECT_TRUE(staysInside(c.held, kPushes));
}

INSTANTIATE_TEST_SUITE_P(Layouts, RegionPickerEndToEnd,
                         testing::Values(PickCase{"OneMonitor",
                                                  {"1280x800"},
                                                  {1},
                                                  {300, 200},
                                                  {700, 500},
                                                  "Region 400×300 at (300, 200)",
                                                  {300, 200, 400, 300}},
                                         PickCase{"OneMonitorAtScale2",
                                                  {"2560x1600"},
                                                  {2},
                                                  {600, 400},
                                                  {1400, 1000},
                                                  "Region 800×600 at (600, 400)",
                                                  {600, 400, 800, 600}},
                                         PickCase{"OnTheSecondMonitorAtScale2",
                                                  {"1280x800", "2560x1600"},
                                                  {1, 2},
                                                  {2680, 1000},
                                                  {1880, 400},
                                                  "Region 800×600 at (1880, 400)",
                                                  {1880, 400, 800, 600}}),
                         [](const testing::TestParamInfo<PickCase>& row) {
                             return std::string(row.param.name);
                         });

class ExtensionSwitchedOnLater : public GnomeSessionEndToEnd {
protected:
    [[nodiscard]] bool isExtensionOnAtStart() const override { return false; }
};

// Halterby started before its extension is switched on says why it cannot lock, and takes the
// extension the moment it comes, without a restart.
TEST_F(ExtensionSwitchedOnLater, IsTakenWithoutARestart) {
    startHalterby(Settings::defaults());
    const auto [refused, said] = ctlSays({"lock"});
    EXPECT_EQ(refused, 1);
    EXPECT_NE(said.find("This session cannot hold the pointer: Halterby's GNOME Shell extension is installed "
                        "but not running"),
              std::string::npos)
        << said;

    auto enable = Child::spawn({"gnome-extensions", "enable", GnomeSession::kUuid}, session->environment(),
                               session->dir() / "gnome-extensions.log");
    ASSERT_TRUE(enable);
    ASSERT_EQ(enable->kill(0, 10s), 0) << tailOf(session->dir() / "gnome-extensions.log");
    ASSERT_TRUE(waitFor([&] { return bus->call("Hello").ok(); }));

    session->client(footTitled(kTitle, "400x300"));
    const auto target = window(kTitle);
    ASSERT_TRUE(target) << "the foot window never showed";
    ASSERT_TRUE(focus(target->first, target->second));
    // Taken once the permissions are read again (every 1.5 seconds).
    ASSERT_TRUE(waitFor([&] { return ctl("lock") == 0; }, 10s)) << tailOf(session->dir() / "halterby.log");
    ASSERT_TRUE(waitFor([&] { return isConfining(); })) << tailOf(session->dir() / "halterby.log");
    EXPECT_TRUE(staysInside(target->second, kPushes));
}

class WindowsApplication : public GnomeSessionEndToEnd, public testing::WithParamInterface<const char*> {};

// GNOME knows Halterby's windows as the application of its desktop entry, with its name and
// icon, whether Qt draws them on Wayland or through Xwayland.
TEST_P(WindowsApplication, IsHalterbysDesktopEntry) {
    if (std::string_view(GetParam()) == "wayland" &&
        !std::filesystem::exists(HALTERBY_QT_PLUGIN_DIR "/platforms/libqwayland-generic.so"))
        GTEST_SKIP() << "Qt has no Wayland platform here (qt6-wayland)";
    // The entry as installed, but starting the program built here: GLib passes over an entry
    // whose program is not on the PATH.
    std::ifstream shipped(HALTERBY_SOURCE_DIR "/data/org.halterby.Halterby.desktop");
    std::string entry((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
    entry.replace(entry.find("Exec=halterby"), 13, std::string("Exec=") + HALTERBY_BINARY);
    std::ofstream(session->dir() / "data" / "applications" / "org.halterby.Halterby.desktop") << entry;
    ASSERT_TRUE(session->x11Display()) << "no Xwayland";
    startHalterby(Settings::defaults(), GetParam());
    nlohmann::json shown;
    EXPECT_TRUE(waitFor(
        [&] {
            for (const auto& w : bus->json("GetWindows")) {
                if (w.value("title", "") != "Halterby") continue;
                shown = w;
                return w.value("appId", nlohmann::json()) == "org.halterby.Halterby" &&
                       w.value("appName", nlohmann::json()) == "Halterby";
            }
            return false;
        },
        10s))
        << "Halterby's window: " << shown.dump();
}

INSTANTIATE_TEST_SUITE_P(QtPlatforms, WindowsApplication, testing::Values("wayland", "xcb"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             return std::string(row.param);
                         });

// GNOME Shell ending while it holds the pointer (a logout, its session bus with it) ends the
// program too: cleanly, with a change made just before written.
TEST_F(GnomeEndToEnd, TheShellEndingWhileLockedSavesAndQuitsCleanly) {
    Frame frame;
    ASSERT_TRUE(lockedOnAFootWindow(frame));
    auto region =
        Child::spawn({HALTERBY_CTL_BINARY, "target", "region", std::to_string(frame.x),
                      std::to_string(frame.y), "250", "200"},
                     {"DBUS_SESSION_BUS_ADDRESS=" + session->busAddress()}, session->dir() / "ctl.log");
    ASSERT_TRUE(region);
    ASSERT_EQ(region->kill(0, 10s), 0) << tailOf(session->dir() / "ctl.log");

    bus.reset();
    session->end();
    EXPECT_EQ(halterby->kill(0, 10s), 0) << "not a clean end; the log:\n"
                                         << tailOf(session->dir() / "halterby.log");
    std::ifstream in(session->dir() / "config" / "halterby" / "Halterby.Settings.v1.json");
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto settings = decodeSettings(stored);
    ASSERT_TRUE(settings.hasValue()) << stored;
    EXPECT_EQ(settings->lastTarget.mode, ConfinementMode::rectangle);
    ASSERT_TRUE(settings->lastTarget.rectangle.has_value());
    EXPECT_EQ(settings->lastTarget.rectangle->width, 250);
}

// A Halterby that stops answering (stopped here; a stuck main loop is the same to the shell)
// must not keep the pointer: the panic key lets go in the shell at once, and a second without
// a heartbeat lets go by itself. Running again, the program says so in its log, and the lock
// comes back unless the panic key was pressed.
struct StoppedCase {
    const char* name;
    bool pressesPanicKey;
};

class StoppedProgram : public GnomeEndToEnd, public testing::WithParamInterface<StoppedCase> {
protected:
    void TearDown() override {
        if (halterby && halterby->pid() > 0) ::kill(halterby->pid(), SIGCONT);
        GnomeEndToEnd::TearDown();
    }
};

TEST_P(StoppedProgram, DoesNotHoldThePointer) {
    Frame frame;
    ASSERT_TRUE(lockedOnAFootWindow(frame));
    ASSERT_EQ(::kill(halterby->pid(), SIGSTOP), 0);
    if (GetParam().pressesPanicKey) {
        ASSERT_TRUE(input.combination({KEY_LEFTCTRL, KEY_LEFTALT, KEY_LEFTSHIFT, KEY_ESC}));
    }
    EXPECT_TRUE(waitFor([&] { return isFree(); }, 5s)) << "the pointer stays held while Halterby is stopped";

    ASSERT_EQ(::kill(halterby->pid(), SIGCONT), 0);
    if (GetParam().pressesPanicKey) {
        EXPECT_TRUE(waitFor([&] { return ctl("status") == 0 && !isConfining(); }));
        EXPECT_TRUE(isFree());
        // The key let go, not the second of silence that would have followed.
        EXPECT_EQ(tailOf(session->dir() / "halterby.log", std::size_t{1} << 20).find("did not answer"),
                  std::string::npos);
    } else {
        EXPECT_TRUE(waitFor([&] {
            return tailOf(session->dir() / "halterby.log", std::size_t{1} << 20)
                       .find("The pointer was let go: Halterby did not answer") != std::string::npos;
        })) << tailOf(session->dir() / "halterby.log");
        const auto [x, y] = frame.centre();
        ASSERT_TRUE(moveTo(x, y));
        EXPECT_TRUE(staysInside(frame, kPushes)) << "the lock comes back with Halterby";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, StoppedProgram,
                         testing::Values(StoppedCase{"PanicKey", true},
                                         StoppedCase{"SilentForASecond", false}),
                         [](const testing::TestParamInfo<StoppedCase>& row) {
                             return std::string(row.param.name);
                         });

// Killed, Halterby cannot say goodbye: the extension drops the barriers and the overlays the
// moment its bus name goes, without waiting for a missed heartbeat.
TEST_F(GnomeEndToEnd, AKilledProgramLeavesThePointerFree) {
    Frame frame;
    ASSERT_TRUE(lockedOnAFootWindow(frame));
    ASSERT_TRUE(staysInside(frame, kPushes));
    ASSERT_EQ(halterby->kill(SIGKILL), -1);
    ASSERT_TRUE(waitFor([&] { return !bus->hasOwner(ShellBus::kProgramName); }));
    // The shell hears of the owner's going before any call sent after it: one round trip.
    ASSERT_TRUE(bus->call("Hello").ok());
    EXPECT_TRUE(isFree());
    // Dropped for the owner's going, not let go for a heartbeat that never came.
    EXPECT_FALSE(bus->takeSignal("LetGo")) << "the shell waited for a missed heartbeat";
}

// A profile for the application of the window that comes to the front arms the lock by itself.
TEST_F(GnomeEndToEnd, AProfileArmsTheLockWhenItsApplicationComesToTheFront) {
    Settings settings = Settings::defaults();
    Profile profile = Profile::makeNew();
    profile.name = "Terminal";
    profile.appName = "foot";
    profile.bundleIdentifier = "halterby-term";
    profile.mode = ConfinementMode::focusedWindow;
    settings.profiles.push_back(profile);
    startHalterby(settings);
    EXPECT_FALSE(isConfining());

    auto argv = footTitled(kTitle, "400x300");
    argv.insert(argv.begin() + 1, "--app-id=halterby-term");
    session->client(argv);
    const auto target = window(kTitle);
    ASSERT_TRUE(target);
    ASSERT_TRUE(waitFor([&] { return isConfining(); }, 10s)) << tailOf(session->dir() / "halterby.log");
    const auto held = heldWindow(kTitle);
    ASSERT_TRUE(held) << tailOf(session->dir() / "halterby.log");
    EXPECT_TRUE(waitFor(
        [&] {
            input.move(1, 0);
            const auto p = bus->pointer();
            return p && held->contains(*p);
        },
        5s))
        << "the pointer was not brought into the window";
    EXPECT_TRUE(staysInside(*held, kPushes));
}

// The border's colour (at 90 % opacity) over whatever is below it.
bool isBorder(QColor c) {
    return c.blue() > 200 && c.green() > 160 && c.green() < 215 && c.red() < 120;
}

class BorderEndToEnd : public GnomeEndToEnd {
protected:
    /// The stage as the shell shows it, without the pointer, taken with its own screenshot
    /// service and kept in the test artefacts as `name`.png. The service answers only the
    /// callers it knows, by the bus names they own; this connection owns the screenshot tool's.
    /// A null image when the shell took none.
    QImage screenshot(const std::string& name) {
        if (!shooter) {
            shooter = ShellBus::connect(session->busAddress());
            if (!shooter || !shooter->ownName("org.gnome.Screenshot")) return {};
        }
        const auto path = session->dir() / (name + ".png");
        std::filesystem::remove(path);
        auto reply = shooter->callOn("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                     "org.gnome.Shell.Screenshot", "Screenshot", "bbs", 0, 0, path.c_str());
        int taken = 0;
        const char* used = nullptr;
        if (!reply.read("bs", &taken, &used) || taken == 0) {
            lastError = reply.errorName() + ": " + reply.errorMessage();
            return {};
        }
        QImage image(QString::fromStdString(path.string()));
        QDir().mkpath(QStringLiteral(HALTERBY_ARTEFACT_DIR));
        image.save(QStringLiteral(HALTERBY_ARTEFACT_DIR "/%1.png").arg(QString::fromStdString(name)));
        return image;
    }

    std::unique_ptr<ShellBus> shooter;
    std::string lastError;
};

// The border runs along the locked window's outermost pixels and goes with the lock.
TEST_F(BorderEndToEnd, TheBorderLiesOnTheLockedWindowsEdge) {
    Settings settings = Settings::defaults();
    settings.borderOverlayEnabled = true;
    startHalterby(settings);
    session->client(footTitled(kTitle, "400x300"));
    const auto target = window(kTitle);
    ASSERT_TRUE(target);
    ASSERT_TRUE(focus(target->first, target->second));
    ASSERT_EQ(ctl("lock"), 0);
    ASSERT_TRUE(waitFor([&] { return isConfining(); }));
    const auto held = heldWindow(kTitle);
    ASSERT_TRUE(held);
    const Frame frame = *held;
    const auto [cx, cy] = frame.centre();
    struct Probe {
        const char* name;
        int x, y;
        bool isBorder;
    };
    const std::vector<Probe> probes{
        {"the left edge", frame.x, cy, true},
        {"the right edge", frame.x + frame.width - 1, cy, true},
        {"the top edge", cx, frame.y, true},
        {"the bottom edge", cx, frame.y + frame.height - 1, true},
        {"the window's middle", cx, cy, false},
        {"the desktop beside it", frame.x + frame.width + 40, cy, false},
    };
    const auto allHold = [&](const QImage& shot) {
        return !shot.isNull() && std::all_of(probes.begin(), probes.end(), [&](const Probe& p) {
            return isBorder(shot.pixelColor(p.x, p.y)) == p.isBorder;
        });
    };
    QImage shot;
    waitFor([&] { return allHold(shot = screenshot("gnome-e2e-border")); });
    ASSERT_FALSE(shot.isNull()) << "no screenshot: " << lastError;
    for (const Probe& p : probes) {
        EXPECT_EQ(isBorder(shot.pixelColor(p.x, p.y)), p.isBorder)
            << p.name << " at " << p.x << "," << p.y << " is "
            << shot.pixelColor(p.x, p.y).name().toStdString();
    }

    ASSERT_EQ(ctl("release"), 0);
    ASSERT_TRUE(waitFor([&] { return !isConfining(); }));
    EXPECT_TRUE(waitFor([&] {
        shot = screenshot("gnome-e2e-border-released");
        return !shot.isNull() && !isBorder(shot.pixelColor(frame.x, cy));
    })) << "the border stayed after the lock ended";
}

// The window picker, opened with its hotkey (Ctrl+Alt+P), is Halterby's own window shown in the
// shell over the others with the focus, and lists the foot window; a click on its tile locks
// that window and closes the picker.
TEST_F(GnomeEndToEnd, TheWindowPickerListsTheWindowsAndLocksThePickedOne) {
    const bool hasWayland =
        std::filesystem::exists(HALTERBY_QT_PLUGIN_DIR "/platforms/libqwayland-generic.so");
    startHalterby(Settings::defaults(), hasWayland ? "wayland" : "xcb");
    session->client(footTitled(kTitle, "400x300"));
    const auto target = window(kTitle);
    ASSERT_TRUE(target);
    ASSERT_TRUE(focus(target->first, target->second));
    constexpr const char* kPicker = "Pick a window";
    ASSERT_TRUE(waitFor(
        [&] {
            input.combination({KEY_LEFTCTRL, KEY_LEFTALT, KEY_P});
            return waitFor([&] { return listed(kPicker).has_value(); }, 2s);
        },
        10s))
        << tailOf(session->dir() / "halterby.log");
    const auto picker = window(kPicker);
    ASSERT_TRUE(picker);
    EXPECT_TRUE(waitFor([&] { return bus->focusedWindow() == picker->first; }, 5s));
    // The first tile: below the search bar, inside the grid's inset.
    ASSERT_TRUE(moveTo(picker->second.x + 100, picker->second.y + 150));
    ASSERT_TRUE(input.click());
    ASSERT_TRUE(waitFor([&] { return isConfining(); }, 5s))
        << "the click picked nothing; " << tailOf(session->dir() / "halterby.log");
    const auto held = heldWindow(kTitle);
    ASSERT_TRUE(held) << tailOf(session->dir() / "halterby.log");
    EXPECT_TRUE(waitFor(
        [&] {
            input.move(1, 0);
            const auto p = bus->pointer();
            return p && held->contains(*p);
        },
        5s))
        << "the pointer was not brought into the picked window";
    EXPECT_TRUE(staysInside(*held, kPushes));
    EXPECT_TRUE(waitFor([&] { return !listed(kPicker); })) << "the picker stayed";
}

}  // namespace
}  // namespace halterby::gnometest
