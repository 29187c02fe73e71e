// The window picker opened while the pointer is held, on a real X server (its own Xvfb, openbox
// unless --wm names another window manager, and a tray) with thousands of windows, against the
// real program. openbox holds the whole server while it takes on a new window, which with
// thousands of windows stalls every client, the program and its watchdog included, for tens of
// milliseconds when the picker's window is shown; another window manager shows what is the
// program's own:
//  1. Loop turns: the pick-window hotkey (Ctrl+Alt+P) is pressed through XTest while a region
//     is locked, and the program's main loop is timed from the press until the picker is drawn
//     and its thumbnails have come in (the program's CPU falls quiet): the longest turn, the time
//     in which the program hears nothing new (timed inside the program by a preloaded library,
//     bench/LoopTurnProbe.cpp). The picker is then closed with Escape and opened again.
//  2. Panic key: the picker is opened again while locked, the panic key
//     (Ctrl+Alt+Shift+Escape) pressed a while after the hotkey, and the time from that press to
//     the first push that takes the pointer across the region's edge; and whether the program let go itself
//     or its watchdog had to (the program says so in its log once it answers again).
// Run: build/bench/bench_picker_loop [--windows N] [--rounds N] [--binary PATH] [--wm NAME]

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include <QCoreApplication>

#include "bench/PickerWindow.h"
#include "bench/RunningProgram.h"
#include "model/Settings.h"
#include "tests/x11/support/XSession.h"

namespace {

using namespace std::chrono_literals;
using halterby::Rect;
using halterby::bench::Clock;
using halterby::bench::PickerWindow;
using halterby::bench::Program;
using halterby::xtest::XSession;

const Rect kRegion{200, 200, 600, 400};
constexpr const char* kLetGo = "The pointer was let go";

struct Options {
    int windows = 2000;
    int rounds = 3;
    std::string binary = HALTERBY_BINARY;
    halterby::xtest::WindowManager windowManager = halterby::xtest::WindowManager::openbox;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--windows") options.windows = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--rounds") options.rounds = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--binary") options.binary = argv[i + 1];
        if (flag == "--wm") {
            using halterby::xtest::WindowManager;
            for (const WindowManager wm :
                 {WindowManager::openbox, WindowManager::openboxFocusFollowsMouse, WindowManager::i3,
                  WindowManager::fluxbox, WindowManager::icewm, WindowManager::xfwm4}) {
                if (halterby::xtest::nameOf(wm) == argv[i + 1]) options.windowManager = wm;
            }
        }
    }
    return options;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int occurrences(const std::string& log, const std::string& text) {
    int n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
    return n;
}

/// Puts the pointer just inside the region's right edge, where the panic key finds it.
void standAtTheEdge(XSession& session) {
    session.warpTo({kRegion.x + kRegion.width - 3, kRegion.y + kRegion.height / 2});
    (void)session.pointer();
}

/// Pushes the pointer right from the region's edge a little at a time until a push takes it
/// across; false after `limit`. Each probe is one short motion and one query, crossing hardly
/// any window: a long warp across thousands of windows would take the server longer than the
/// release itself. `slowestProbeMs` is what the figure may be late by.
bool waitUntilFree(XSession& session, std::chrono::milliseconds limit, double& slowestProbeMs) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        const auto probe = Clock::now();
        session.moveBy(40, 0);
        const bool isOut = session.pointer().x >= kRegion.x + kRegion.width;
        slowestProbeMs = std::max(slowestProbeMs, msSince(probe));
        if (isOut) return true;
    }
    return false;
}

/// Waits, keeping the log drained, until the program's CPU time grows by less than 10 ms in a
/// quarter of a second: its thumbnails are in. False after `limit`.
bool waitUntilQuiet(Program& program, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    auto last = halterby::bench::cpuSeconds(program.pid()).value_or(0);
    while (Clock::now() < end) {
        program.drainFor(250ms);
        const auto now = halterby::bench::cpuSeconds(program.pid()).value_or(0);
        if (now - last < 0.010) return true;
        last = now;
    }
    return false;
}

/// Waits until the picker is drawn; false after `limit`.
bool waitUntilDrawn(PickerWindow& picker, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!picker.isDrawn()) {
        if (Clock::now() > end) return false;
    }
    return true;
}

bool closePicker(XSession& session, PickerWindow& picker) {
    session.key(session.keycodeOf(XK_Escape), true);
    session.key(session.keycodeOf(XK_Escape), false);
    session.flush();
    const auto end = Clock::now() + 10s;
    while (picker.shownArea()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

struct Spread {
    double median;
    double slowest;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? Spread{0, 0} : Spread{v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    // The X session's helpers run on a Qt loop.
    QCoreApplication qt(argc, argv);
    auto session = halterby::bench::startSession(options.windowManager);
    if (!session) return 1;
    // Windows of one plain colour each, every one titled, of one application, as a busy
    // desktop has them; overlapping, so that they fit on the screen.
    const auto opening = Clock::now();
    for (int i = 0; i < options.windows; ++i) {
        const std::string title = "Window " + std::to_string(i + 1);
        session->openWindow(20 + (i % 31) * 40, 40 + (i / 31 % 17) * 30, 400, 300, [&](xcb_window_t w) {
            const std::uint32_t pixel = 0x303030U + static_cast<std::uint32_t>(i % 100) * 0x020202U;
            xcb_change_window_attributes(session->connection(), w, XCB_CW_BACK_PIXEL, &pixel);
            xcb_change_property(session->connection(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME,
                                XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(title.size()), title.data());
            const char wmClass[] = "bench\0Bench";
            xcb_change_property(session->connection(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS,
                                XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
        });
    }
    std::fprintf(stderr, "%d windows open after %.1f s\n", options.windows, msSince(opening) / 1000);
    PickerWindow picker(*session, PickerWindow(*session, {}).clients());

    halterby::Settings settings = halterby::Settings::defaults();
    settings.hasCompletedOnboarding = true;
    settings.lastTarget.mode = halterby::ConfinementMode::rectangle;
    settings.lastTarget.rectangle =
        halterby::SavedRect{kRegion.x, kRegion.y, kRegion.width, kRegion.height, {}};
    halterby::bench::writeSettings(*session, settings);
    halterby::bench::LoopTurns turns(session->tempDir() / "loop-turns");
    Program program(options.binary, {"--autostart"});
    if (!program.start() || !program.waitForLines("Registered ", 3, 30s)) {
        std::fprintf(stderr, "the program did not start:\n%s\n", program.log().c_str());
        return 1;
    }
    ::unsetenv("LD_PRELOAD");
    const auto lock = [&] {
        for (int i = 0; i < 50; ++i) {
            session->pressHotkey({XK_Control_L, XK_Alt_L, XK_l});
            program.drainFor(100ms);
            if (halterby::bench::heldIn(*session, kRegion)) return true;
        }
        return false;
    };
    const auto openPicker = [&] { return session->pressHotkey({XK_Control_L, XK_Alt_L, XK_p}); };
    if (!lock()) {
        std::fprintf(stderr, "the lock did not hold:\n%s\n", program.log().c_str());
        return 1;
    }
    if (!waitUntilQuiet(program, 20s) || !turns.isReady()) {
        std::fprintf(stderr, "the program's loop turns cannot be timed\n");
        return 1;
    }

    // 1. Loop turns while the picker opens and its thumbnails come in.
    std::vector<double> longest;
    std::vector<double> firstFrame;
    std::vector<double> allIn;
    for (int round = 0; round < options.rounds + 1; ++round) {
        turns.restart();
        const auto start = Clock::now();
        if (!openPicker()) std::fprintf(stderr, "the pick-window hotkey was not taken\n");
        if (!waitUntilDrawn(picker, 120s)) {
            std::fprintf(stderr, "the picker did not show (longest turn so far %.1f ms)\n",
                         turns.longestMs());
            return 1;
        }
        const double drawn = msSince(start);
        const bool isQuiet = waitUntilQuiet(program, 60s);
        const double quiet = msSince(start) - 250;  // less the quiet quarter itself
        const double turn = turns.longestMs();
        std::printf(
            "  opening %d%s: first frame %.1f ms, thumbnails in after %s%.0f ms, longest loop turn %.1f ms; "
            "%llu turns, %llu of 10 ms or more, %llu of 20 ms, %llu of 40 ms\n",
            round, round == 0 ? " (builds the window)" : "", drawn, isQuiet ? "" : "more than ", quiet, turn,
            static_cast<unsigned long long>(turns.turns()),
            static_cast<unsigned long long>(turns.turnsOfAtLeast(0)),
            static_cast<unsigned long long>(turns.turnsOfAtLeast(1)),
            static_cast<unsigned long long>(turns.turnsOfAtLeast(2)));
        std::fflush(stdout);
        if (round > 0) {
            longest.push_back(turn);
            firstFrame.push_back(drawn);
            allIn.push_back(quiet);
        }
        if (!halterby::bench::heldIn(*session, kRegion)) std::printf("  (the lock did not hold meanwhile)\n");
        if (!closePicker(*session, picker)) {
            std::fprintf(stderr, "Escape did not close the picker\n");
            return 1;
        }
        program.drainFor(200ms);
    }

    // 2. The panic key pressed while the picker opens.
    struct PanicRound {
        int delayMs;
        double ms;
        bool isFree;
        bool byWatchdog;
    };
    std::vector<PanicRound> panic;
    double slowestProbeMs = 0;
    for (const int delay : {0, 20, 50, 100, 200, 400}) {
        for (int round = 0; round < options.rounds; ++round) {
            if (!lock()) {
                std::fprintf(stderr, "the lock did not hold:\n%s\n", program.log().c_str());
                return 1;
            }
            program.drainFor(100ms);
            const int letGoBefore = occurrences(program.log(), kLetGo);
            standAtTheEdge(*session);
            (void)openPicker();
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            const auto start = Clock::now();
            session->pressHotkey({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_Escape});
            const bool isFree = waitUntilFree(*session, 5s, slowestProbeMs);
            const double ms = msSince(start);
            if (!waitUntilDrawn(picker, 120s)) {
                std::fprintf(stderr, "the picker did not show\n");
                return 1;
            }
            (void)waitUntilQuiet(program, 60s);
            const bool byWatchdog = occurrences(program.log(), kLetGo) > letGoBefore;
            panic.push_back({delay, ms, isFree, byWatchdog});
            if (!closePicker(*session, picker)) {
                std::fprintf(stderr, "Escape did not close the picker\n");
                return 1;
            }
            program.drainFor(200ms);
        }
    }
    program.stop();

    std::printf("window picker opened while locked, %d windows open, %d openings:\n", options.windows,
                options.rounds);
    const Spread turn = spread(longest);
    const Spread frame = spread(firstFrame);
    const Spread in = spread(allIn);
    std::printf(
        "  longest main-loop turn per opening: median %.1f ms, slowest %.1f ms (target: every turn under "
        "50 ms)\n",
        turn.median, turn.slowest);
    std::printf(
        "  first frame: median %.1f ms, slowest %.1f ms; thumbnails in: median %.0f ms, slowest %.0f ms\n",
        frame.median, frame.slowest, in.median, in.slowest);
    std::printf("  panic key to a free pointer (target: under 100 ms):\n");
    for (const int delay : {0, 20, 50, 100, 200, 400}) {
        std::vector<double> ms;
        int unfreed = 0;
        int byWatchdog = 0;
        for (const PanicRound& r : panic) {
            if (r.delayMs != delay) continue;
            if (r.isFree) ms.push_back(r.ms);
            unfreed += r.isFree ? 0 : 1;
            byWatchdog += r.byWatchdog ? 1 : 0;
        }
        const Spread s = spread(ms);
        std::printf("    pressed %3d ms after the hotkey: median %.1f ms, slowest %.1f ms", delay, s.median,
                    s.slowest);
        if (unfreed > 0) std::printf(", %d of %d not freed within 5 s", unfreed, options.rounds);
        if (byWatchdog > 0) std::printf(", %d of %d let go by the watchdog", byWatchdog, options.rounds);
        std::printf("\n");
    }
    std::printf("  (a look at the pointer took at most %.1f ms)\n", slowestProbeMs);
    std::printf("  reproduce: build/bench/bench_picker_loop --windows %d --rounds %d --wm %s\n",
                options.windows, options.rounds,
                std::string(halterby::xtest::nameOf(options.windowManager)).c_str());
    return 0;
}
