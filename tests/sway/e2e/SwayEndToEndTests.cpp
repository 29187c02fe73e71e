// The real program in a real headless sway: locked with halterbyctl, the pointer pushed about
// by a virtual pointer never leaves the window's content area; release frees it; and the
// user's own pointer mapping (to the left output) is back after release, after the program
// ends, and after a killed run is followed by a new one.

#include <gtest/gtest.h>

#include <array>

#include "tests/linux/PrivateBus.h"
#include "tests/sway/support/SwaySession.h"

namespace halterby::swaytest {
namespace {

constexpr const char* kTarget = "halterby-target";

class SwayEndToEnd : public testing::Test {
protected:
    std::unique_ptr<SwaySession> sway;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<Child> halterby;
    VirtualPointer pointer;
    Rect area;
    std::filesystem::path home;

    void SetUp() override {
        std::string error;
        // The user keeps every pointer on the left output.
        sway = SwaySession::start("input type:pointer map_to_output HEADLESS-1\n", error);
        if (!sway) GTEST_SKIP() << "sway cannot start here: " << error;
        ASSERT_TRUE(sway->openProbe()) << "the probe window did not appear";
        sway->client({"foot", "--app-id=" + std::string(kTarget), "sleep", "100000"});
        ASSERT_TRUE(sway->waitForWindow(kTarget));
        ASSERT_TRUE(sway->place(kTarget, {400, 250, 480, 300}, true)) << "the window did not take its place";
        area = *sway->contentOf(kTarget);
        ASSERT_TRUE(pointer.start(*sway, HALTERBY_VIRTUAL_POINTER));
        bus = std::make_unique<PrivateBus>();
        ASSERT_FALSE(bus->address().empty()) << "dbus-daemon cannot be started";
        home = sway->dir() / "halterby-home";
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    }

    void startHalterby() {
        auto env = sway->environment();
        for (const std::string& e :
             {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
              "XDG_RUNTIME_DIR=" + (home / "runtime").string(), "DBUS_SESSION_BUS_ADDRESS=" + bus->address(),
              std::string("QT_QPA_PLATFORM=offscreen"), std::string("DISPLAY=")}) {
            env.push_back(e);
        }
        halterby = Child::spawn({HALTERBY_BINARY}, env, sway->dir() / "halterby.log");
        ASSERT_TRUE(halterby);
        ASSERT_TRUE(waitFor([&] { return ctl("status") == 0; }, 20s))
            << "halterbyctl never reached the program; its log:\n"
            << tailOf(sway->dir() / "halterby.log");
    }

    int ctl(const std::string& command) {
        auto child = Child::spawn({HALTERBY_CTL_BINARY, command},
                                  {"DBUS_SESSION_BUS_ADDRESS=" + bus->address()}, sway->dir() / "ctl.log");
        return child ? child->kill(0, 10s) : -1;
    }

    /// Waits for the command's effect: the program answers before sway has the new mapping.
    [[nodiscard]] bool isConfining() {
        auto child = Child::spawn({HALTERBY_CTL_BINARY, "status", "--json"},
                                  {"DBUS_SESSION_BUS_ADDRESS=" + bus->address()}, sway->dir() / "status.log",
                                  false, false, true);
        const auto line = child ? child->readLine() : std::nullopt;
        return line && line->find("\"confining\":true") != std::string::npos;
    }

    /// Pushes the pointer by each move and says where each push left it, with the first that
    /// left the content area.
    testing::AssertionResult staysInside(const std::vector<std::array<double, 2>>& moves) {
        for (const auto& [dx, dy] : moves) {
            if (!pointer.move(dx, dy)) return testing::AssertionFailure() << "the virtual pointer stopped";
            const auto p = sway->pointer();
            if (!p) return testing::AssertionFailure() << "the pointer cannot be read";
            if (!isInside(*p, area)) {
                return testing::AssertionFailure()
                       << "a push of (" << dx << ", " << dy << ") left it at (" << p->x << ", " << p->y
                       << "), outside " << area.x << "," << area.y << " " << area.width << "x" << area.height;
            }
        }
        return testing::AssertionSuccess();
    }

    /// Free to leave the window, and held on the left output by the user's own mapping.
    testing::AssertionResult hasTheUserMapping() {
        if (!pointer.move(-(area.x - 100 + area.width), 0))
            return testing::AssertionFailure() << "no pointer";
        const auto left = sway->pointer();
        if (!left || left->x >= area.x)
            return testing::AssertionFailure() << "the pointer is still held in the window";
        if (!pointer.move(4000, 0)) return testing::AssertionFailure() << "no pointer";
        const auto right = sway->pointer();
        if (!right || right->x > 1279) {
            return testing::AssertionFailure() << "the pointer reached x " << (right ? right->x : -1)
                                               << ": the user's mapping to the left output is gone";
        }
        return testing::AssertionSuccess();
    }
};

const std::vector<std::array<double, 2>> kPushes{{2000, 0},    {0, 2000},     {-2000, 0},     {0, -2000},
                                                 {1500, 1500}, {-1500, 1500}, {-1500, -1500}, {1500, -1500},
                                                 {37, 11},     {-900, 3},     {5, 700},       {-3, -1}};

TEST_F(SwayEndToEnd, HoldsThePointerInTheWindowAndPutsTheUserMappingBack) {
    startHalterby();
    ASSERT_EQ(ctl("toggle"), 0);
    ASSERT_TRUE(waitFor([&] { return isConfining(); }));
    EXPECT_TRUE(staysInside(kPushes));
    // It is clamped at the edges, not stuck: a push reaches the right edge.
    ASSERT_TRUE(pointer.move(3000, 0));
    EXPECT_EQ(sway->pointer()->x, area.x + area.width - 1);

    ASSERT_EQ(ctl("release"), 0);
    ASSERT_TRUE(waitFor([&] { return !isConfining(); }));
    EXPECT_TRUE(hasTheUserMapping());

    // Locked again, then asked to end as a session's end asks it.
    ASSERT_EQ(ctl("toggle"), 0);
    ASSERT_TRUE(waitFor([&] { return isConfining(); }));
    EXPECT_TRUE(staysInside({{-2000, 0}}));
    EXPECT_EQ(halterby->kill(SIGTERM), 0);
    EXPECT_TRUE(hasTheUserMapping());
}

TEST_F(SwayEndToEnd, ARunAfterAKilledOnePutsTheUserMappingBack) {
    startHalterby();
    ASSERT_EQ(ctl("toggle"), 0);
    ASSERT_TRUE(waitFor([&] { return isConfining(); }));
    halterby->kill(SIGKILL);
    // Nothing could put it back: sway still holds the pointer in the window.
    EXPECT_TRUE(staysInside({{-2000, 0}, {2000, 0}}));
    startHalterby();
    EXPECT_TRUE(hasTheUserMapping());
}

struct OtherWayland {
    const char* name;
    const char* swaySocket;  // empty: unset
};

class OtherWaylandDesktops : public testing::TestWithParam<OtherWayland> {};

// A Wayland session that is not sway (or whose sway does not answer) gets no backend: the
// program runs, says why it cannot hold the pointer, and stays in the not-running state.
TEST_P(OtherWaylandDesktops, StartWithoutABackendAndSayWhy) {
    char pattern[] = "/tmp/halterby-wayland-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    std::filesystem::create_directories(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    std::vector<std::string> env{"HOME=" + dir.string(),
                                 "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                 "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
                                 "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                                 "QT_QPA_PLATFORM=offscreen",
                                 "WAYLAND_DISPLAY=wayland-0",
                                 "XDG_SESSION_TYPE=wayland",
                                 "DISPLAY=",
                                 std::string("SWAYSOCK=") + GetParam().swaySocket};
    auto program = Child::spawn({HALTERBY_BINARY}, env, dir / "halterby.log");
    ASSERT_TRUE(program);
    // Asked to lock, it has nothing to lock with.
    std::string status;
    EXPECT_TRUE(waitFor(
        [&] {
            Child::spawn({HALTERBY_CTL_BINARY, "lock"}, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()},
                         dir / "ctl.log")
                ->kill(0, 10s);
            auto ctl =
                Child::spawn({HALTERBY_CTL_BINARY, "status"}, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()},
                             dir / "ctl.log", false, false, true);
            std::string text;
            while (auto line = ctl->readLine()) text += *line + "\n";
            status = text;
            return text.find("not running") != std::string::npos;
        },
        10s))
        << status;
    EXPECT_EQ(program->kill(SIGTERM), 0);
    std::ifstream in(dir / "halterby.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(
        log.find("this Wayland desktop does not let programs hold the pointer; log in to an X11 session"),
        std::string::npos)
        << log;
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Sessions, OtherWaylandDesktops,
                         testing::Values(OtherWayland{"noSway", ""},
                                         OtherWayland{"swayGone", "/nonexistent/sway-ipc.sock"}),
                         [](const testing::TestParamInfo<OtherWayland>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace halterby::swaytest
