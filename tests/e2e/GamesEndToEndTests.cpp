// The real program as players use it: two monitors that change under a display or region lock
// (RandR monitors set, resized, made primary and removed with xrandr), a Steam game's entry and
// a stand-in for its window, and Wine programs (WineMine and a small Win32 program that clips
// and re-centres the cursor as a game's mouse-look does). The program's decisions are read from
// halterbyctl status, over a private session bus.

#include <fcntl.h>
#include <sys/file.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/HalterbyctlEndToEnd.h"

namespace halterby::e2e {
namespace {

/// A session with a private bus for halterbyctl, and what players run in it.
class GamesEndToEnd : public HalterbyctlEndToEnd {
protected:
    std::vector<pid_t> programs;

    void SetUp() override {
        HalterbyctlEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Installed games' entries go where the user's own do.
        ::setenv("XDG_DATA_HOME", (session->tempDir() / "data").c_str(), 1);
    }
    void TearDown() override {
        for (const pid_t pid : programs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        HalterbyctlEndToEnd::TearDown();
        ::unsetenv("XDG_DATA_HOME");
    }

    /// The status the program reports, "" when it does not answer.
    std::string status() {
        const CtlOutcome outcome = ctl({"status", "--json"});
        if (outcome.exitCode != 0) return {};
        const auto state = nlohmann::json::parse(outcome.out, nullptr, false);
        return state.is_object() && state["status"].is_string() ? state["status"].get<std::string>() : "";
    }

    /// Waits until the program reports `expected`; on failure the message names the last one.
    testing::AssertionResult statusBecomes(const std::string& expected,
                                           std::chrono::milliseconds timeout = 10s) {
        std::string last;
        if (waitFor(
                [&] {
                    last = status();
                    return last == expected;
                },
                timeout)) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure()
               << "the status stayed \"" << last << "\", not \"" << expected << "\"";
    }

    void startAndWaitForTheBus() {
        startHalterby();
        ASSERT_TRUE(answersOnTheBus());
    }

    /// True while pushes from the middle of `area` (root pixels) never take the pointer out.
    bool holdsIn(const Rect& area) {
        session->warpTo({area.x + area.width / 2, area.y + area.height / 2});
        for (const auto& [dx, dy] : {std::pair{3000, 0}, {0, 3000}, {-3000, 0}, {0, -3000}}) {
            session->moveBy(dx, dy);
            if (!contains(area, session->pointer())) return false;
        }
        return true;
    }

    void xrandr(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"xrandr"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::string line;
        for (const auto& a : argv) line += a + " ";
        ASSERT_TRUE(session->run(argv)) << "failed: " << line;
    }

    /// The first viewable window whose name is `name` exactly, waiting up to `timeout`.
    std::uint32_t windowNamed(const std::string& name, std::chrono::milliseconds timeout = 30s) {
        std::uint32_t id = 0;
        waitFor(
            [&] {
                id = search(name);
                return id != 0;
            },
            timeout);
        return id;
    }
};

// ---- two monitors that change ---------------------------------------------------------------

const Rect kLeft{0, 0, 1920, 1080};
const Rect kRight{1920, 0, 1920, 1080};

class MonitorsEndToEnd : public GamesEndToEnd {
protected:
    [[nodiscard]] XSession::Options sessionOptions() const override { return {"3840x1080x24"}; }
    void arrangeMonitors() override {
        xrandr({"--setmonitor", "LEFT", "1920/508x1080/286+0+0", "screen"});
        xrandr({"--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none"});
    }
};

TEST_F(MonitorsEndToEnd, ADisplayLockFollowsItsMonitorAndWaitsWhileItIsGone) {
    startAndWaitForTheBus();
    // The left monitor's output is called "screen"; the user knows it by the name given to it.
    EXPECT_EQ(ctl({"target", "display", "LEFT"}).exitCode, 0) << ctl({"target", "display", "LEFT"}).err;
    ASSERT_EQ(ctl({"target", "display", "RIGHT"}).exitCode, 0);
    ASSERT_EQ(ctl({"lock"}).exitCode, 0);
    ASSERT_TRUE(statusBecomes("Locked: A specific display — RIGHT"));
    EXPECT_TRUE(waitFor([&] { return holdsIn(kRight); }));

    // A game switches the monitor to 1280 × 720: the lock takes the new size.
    xrandr({"--delmonitor", "RIGHT"});
    xrandr({"--setmonitor", "RIGHT", "1280/339x720/190+1920+0", "none"});
    const Rect smaller{1920, 0, 1280, 720};
    EXPECT_TRUE(waitFor([&] { return holdsIn(smaller); })) << "the lock kept the old size";
    xrandr({"--delmonitor", "RIGHT"});
    xrandr({"--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none"});
    EXPECT_TRUE(waitFor([&] { return holdsIn(kRight); })) << "grown back, the lock kept the small size";

    // The monitor goes (the screen stays as wide; Xvfb has no smaller mode): nothing is held
    // where no monitor is.
    xrandr({"--delmonitor", "RIGHT"});
    EXPECT_TRUE(statusBecomes("Waiting on target… — the display is not connected"));
    session->warpTo({960, 540});
    session->moveBy(-700, 0);
    EXPECT_EQ(session->pointer().x, 260) << "the pointer is still held";

    // Back again: locked again.
    xrandr({"--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "none"});
    EXPECT_TRUE(statusBecomes("Locked: A specific display — RIGHT"));
    EXPECT_TRUE(waitFor([&] { return holdsIn(kRight); }));
}

TEST_F(MonitorsEndToEnd, ARegionStaysOnItsPixelsWhenAnotherMonitorBecomesPrimary) {
    startAndWaitForTheBus();
    ASSERT_EQ(ctl({"target", "region", "2120", "200", "400", "300"}).exitCode, 0);
    ASSERT_TRUE(statusBecomes("Locked: Region 400×300 at (2120, 200)"));
    const Rect region{2120, 200, 400, 300};
    EXPECT_TRUE(waitFor([&] { return holdsIn(region); }));

    // The right monitor becomes the primary one: global space now starts at its corner.
    xrandr({"--delmonitor", "RIGHT"});
    xrandr({"--setmonitor", "*RIGHT", "1920/508x1080/286+1920+0", "none"});
    EXPECT_TRUE(statusBecomes("Locked: Region 400×300 at (200, 200)"));
    EXPECT_TRUE(waitFor([&] { return holdsIn(region); })) << "the region moved with the primary monitor";

    // Its monitor goes: it waits rather than holding the pointer where nothing is shown.
    xrandr({"--delmonitor", "RIGHT"});
    EXPECT_TRUE(statusBecomes("Waiting on target… — the region's monitor is not connected"));
    session->warpTo({960, 540});
    session->moveBy(1500, 0);
    EXPECT_EQ(session->pointer().x, 2460) << "the pointer is still held";
}

// An SDL2 game (neverball) full screen on the right monitor: its profile locks it, and the
// border keeps to the game's monitor instead of lying half over the left one.
TEST_F(MonitorsEndToEnd, AFullScreenGameOnTheSecondMonitorIsHeldWithItsBorderInside) {
    if (std::system("test -x /usr/games/neverball") != 0) GTEST_SKIP() << "neverball is not installed";
    Settings settings = Settings::defaults();
    settings.borderOverlayEnabled = true;
    settings.borderWidth = 6;
    settings.borderColor = {1, 0, 0, 1};
    Profile game = Profile::makeNew();
    game.name = "Neverball";
    game.appName = "Neverball";
    game.bundleIdentifier = "neverball";
    settings.profiles = {game};
    writeSettings(settings);
    startAndWaitForTheBus();

    // The game keeps its settings below HOME: full screen at the monitor's size. The window
    // manager puts a full-screen window on the monitor under the pointer.
    std::filesystem::create_directories(session->tempDir() / ".neverball");
    std::ofstream(session->tempDir() / ".neverball" / "neverballrc")
        << "fullscreen 1\nwidth 1920\nheight 1080\n";
    session->warpTo({2880, 540});
    const char* home = std::getenv("HOME");
    const std::string savedHome = home != nullptr ? home : "";
    ::setenv("HOME", session->tempDir().c_str(), 1);
    programs.push_back(session->spawn({"/usr/games/neverball"}));
    ::setenv("HOME", savedHome.c_str(), 1);
    std::uint32_t ball = 0;
    waitFor(
        [&] {
            std::unique_ptr<FILE, int (*)(FILE*)> pipe(
                ::popen("xdotool search --onlyvisible --class '^neverball$' 2>/dev/null", "r"), ::pclose);
            unsigned long id = 0;
            if (pipe && std::fscanf(pipe.get(), "%lu", &id) == 1) ball = static_cast<std::uint32_t>(id);
            return ball != 0;
        },
        60s);
    ASSERT_NE(ball, 0U) << "neverball did not open";
    ASSERT_TRUE(waitFor([&] { return clientRect(ball) == kRight; }, 10s))
        << "the game is not full screen on the right monitor: it is at " << clientRect(ball).x << ","
        << clientRect(ball).y << " " << clientRect(ball).width << "×" << clientRect(ball).height;
    activate(ball);
    ASSERT_TRUE(statusBecomes("Locked: Whichever window is active"));
    EXPECT_TRUE(waitFor([&] { return lockedOn(ball); }));

    // Along the monitors' shared edge: red on the game's side, nothing on the left monitor.
    std::vector<std::uint32_t> edge;
    EXPECT_TRUE(waitFor([&] {
        edge = pixels({1912, 540, 16, 1});
        return edge.size() == 16 && edge[8] == 0xFF0000;
    })) << "no border on the game's monitor";
    ASSERT_EQ(edge.size(), 16U);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NE(edge[i], 0xFF0000U) << "border at x " << 1912 + i;
    for (std::size_t i = 8; i < 14; ++i) EXPECT_EQ(edge[i], 0xFF0000U) << "no border at x " << 1912 + i;
    screenshot({1800, 400, 240, 280}, "games-fullscreen-border.png");
}

// ---- Steam -----------------------------------------------------------------------------------

// Steam's entry for a game launches it through Steam; a Proton game's window has the class
// steam_app_<id>, a native one carries STEAM_GAME. A profile made from the entry, as "Pick app…"
// makes it, arms for both.
TEST_F(GamesEndToEnd, AProfileFromASteamEntryArmsForTheGamesWindows) {
    const auto applications = session->tempDir() / "data" / "applications";
    std::filesystem::create_directories(applications);
    const auto entry = applications / "Some Game.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nName=Some Game\nComment=Play this game on Steam\n"
                            "Exec=steam steam://rungameid/12345\nIcon=steam_icon_12345\nTerminal=false\n"
                            "Type=Application\nCategories=Game;\n";
    const std::vector<std::filesystem::path> dirs{applications};
    Settings settings = Settings::defaults();
    Profile game = Profile::forApplication(entry, dirs);
    ASSERT_EQ(game.bundleIdentifier, "steam_app_12345");
    settings.profiles = {game};
    writeSettings(settings);
    startAndWaitForTheBus();

    // A Proton game, as its class tells.
    session->spawn({"xterm", "-class", "steam_app_12345", "-T", "Some Game", "-geometry", "60x20+300+300"});
    const std::uint32_t proton = windowNamed("Some Game");
    ASSERT_NE(proton, 0U);
    activate(proton);
    EXPECT_TRUE(statusBecomes("Locked: Whichever window is active"))
        << readAll(session->tempDir() / "children.log") << readAll(settingsPath());
    EXPECT_TRUE(waitFor([&] { return lockedOn(proton); }));

    // A native game: a class of its own, and Steam's mark.
    ASSERT_EQ(ctl({"release"}).exitCode, 0);
    activate(first);
    session->spawn({"xterm", "-class", "SomeGame", "-T", "Some Game Native", "-geometry", "60x20+900+200"});
    const std::uint32_t native = windowNamed("Some Game Native");
    ASSERT_NE(native, 0U);
    activate(native);
    ASSERT_EQ(status(), "Off");
    // Steam marks the window once it is up, in front by then.
    ASSERT_TRUE(session->run(
        {"xprop", "-id", std::to_string(native), "-f", "STEAM_GAME", "32c", "-set", "STEAM_GAME", "12345"}));
    EXPECT_TRUE(statusBecomes("Locked: Whichever window is active"));
    EXPECT_TRUE(waitFor([&] { return lockedOn(native); }));
}

// ---- the click shield -----------------------------------------------------------------------

// A game or launcher that takes the focus by itself (here: a pager's request) puts the lock in
// standby; the click shield then steps aside, so a click on another window reaches it.
TEST_F(GamesEndToEnd, AFocusChangeByOtherMeansLiftsTheClickShield) {
    startAndWaitForTheBus();
    // Another application: beside another window of its own application the shield stays.
    session->spawn({"xcalc", "-geometry", "+1400+600"});
    const std::uint32_t launcher = windowNamed("Calculator");
    ASSERT_NE(launcher, 0U);
    const auto pad = session->openWindow(300, 600, 400, 300);
    activate(first);
    ASSERT_EQ(ctl({"target", "window", std::to_string(first)}).exitCode, 0);
    ASSERT_TRUE(statusBecomes("Locked: XTerm — First"));
    requestActivation(launcher);
    ASSERT_TRUE(waitFor([&] { return activeWindow() == launcher; }));
    ASSERT_TRUE(statusBecomes("Standby (target not focused)"));
    // The session's window manager focuses nothing on a click: the window itself tells whether
    // the press reached it.
    xcb_connection_t* c = session->connection();
    const std::uint32_t presses = XCB_EVENT_MASK_BUTTON_PRESS;
    xcb_change_window_attributes(c, pad.id, XCB_CW_EVENT_MASK, &presses);
    session->flush();
    click({pad.area.x + pad.area.width / 2, pad.area.y + pad.area.height / 2}, 1);
    EXPECT_TRUE(waitFor(
        [&] {
            bool reached = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                reached |= (event->response_type & 0x7F) == XCB_BUTTON_PRESS &&
                           reinterpret_cast<const xcb_button_press_event_t*>(event)->event == pad.id;
                std::free(event);
            }
            return reached;
        },
        3s))
        << "the click on another window was swallowed by the shield";
}

// ---- Wine ------------------------------------------------------------------------------------

class WineEndToEnd : public GamesEndToEnd {
protected:
    void SetUp() override {
        if (std::system("command -v wine >/dev/null 2>&1") != 0) GTEST_SKIP() << "wine is not installed";
        GamesEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ::setenv("WINEPREFIX", HALTERBY_WINE_PREFIX, 1);
        ::setenv("WINEDEBUG", "-all", 1);
        // No Mono or Gecko installer dialogs.
        ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        // One prefix for every run (making it takes seconds and 700 MB); made once, under a lock.
        const std::string lockPath = std::string(HALTERBY_WINE_PREFIX) + ".lock";
        const int lock = ::open(lockPath.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(lock, 0);
        ::flock(lock, LOCK_EX);
        const bool made =
            std::filesystem::exists(std::filesystem::path(HALTERBY_WINE_PREFIX) / "system.reg") ||
            session->run({"wineboot", "-i"});
        ::flock(lock, LOCK_UN);
        ::close(lock);
        ASSERT_TRUE(made) << "wineboot could not make the prefix " << HALTERBY_WINE_PREFIX;
    }
    void TearDown() override {
        GamesEndToEnd::TearDown();
        ::unsetenv("WINEPREFIX");
        ::unsetenv("WINEDEBUG");
        ::unsetenv("WINEDLLOVERRIDES");
    }

    [[nodiscard]] static Profile forWineProgram(const std::string& exe) {
        Profile profile = Profile::makeNew();
        profile.name = exe;
        profile.appName = exe;
        profile.bundleIdentifier = exe;  // a Wine window's class: the program's file name
        return profile;
    }
};

// WineMine at Beginner size is 154 × 201, smaller than any helper window limit; Notepad is
// matched by its file name as WineMine is; and a program
// that clips and re-centres the cursor itself still stays held, and the panic key frees it from
// Halterby.
TEST_F(WineEndToEnd, SmallWineWindowsAndAGamesOwnClippingAreHeld) {
    Settings settings = Settings::defaults();
    settings.profiles = {forWineProgram("winemine.exe"), forWineProgram("notepad.exe"),
                         forWineProgram("cliptest.exe")};
    writeSettings(settings);
    startAndWaitForTheBus();

    programs.push_back(session->spawn({"wine", "winemine"}));
    const std::uint32_t mines = windowNamed("WineMine", 60s);
    ASSERT_NE(mines, 0U) << "WineMine did not open";
    activate(mines);
    EXPECT_TRUE(statusBecomes("Locked: Whichever window is active"));
    const Rect minesArea = clientRect(mines);
    EXPECT_LT(minesArea.width, 200);
    EXPECT_TRUE(waitFor([&] { return lockedOn(mines); }));
    ASSERT_EQ(ctl({"release"}).exitCode, 0);

    programs.push_back(session->spawn({"wine", "notepad"}));
    const std::uint32_t notepad = windowNamed("Untitled - Notepad", 60s);
    ASSERT_NE(notepad, 0U) << "Notepad did not open";
    activate(notepad);
    EXPECT_TRUE(statusBecomes("Locked: Whichever window is active"));
    EXPECT_TRUE(waitFor([&] { return lockedOn(notepad); }));
    ASSERT_EQ(ctl({"release"}).exitCode, 0);

    if (std::string(HALTERBY_CLIPTEST_EXE).empty()) GTEST_SKIP() << "no MinGW compiler for the Win32 program";
    programs.push_back(session->spawn({"wine", HALTERBY_CLIPTEST_EXE}));
    const std::uint32_t clip = windowNamed("Clip Test", 60s);
    ASSERT_NE(clip, 0U) << "the Win32 program did not open";
    activate(clip);
    EXPECT_TRUE(statusBecomes("Locked: Whichever window is active"));
    EXPECT_TRUE(waitFor([&] { return lockedOn(clip); }));
    ASSERT_EQ(ctl({"panic"}).exitCode, 0);
    EXPECT_TRUE(statusBecomes("Released (panic key)"));
}

}  // namespace
}  // namespace halterby::e2e
