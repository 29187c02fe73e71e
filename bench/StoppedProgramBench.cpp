// How soon a Halterby that stops answering lets the pointer go, on a real X server (its own
// Xvfb + openbox + a system tray), against the real program locked on a region:
//  1. Panic key: the program is stopped (SIGSTOP) while it holds the pointer, and the panic key
//     is pressed through XTest; the time from the key press to the first push that leaves the
//     region. The watchdog answers it after its grace for the program itself.
//  2. Silence: the time from the stop to that push, with no key pressed; about a second, less
//     the part of a heartbeat interval that had passed.
// The program runs again and is released between rounds.
// Run: build/bench/bench_stopped_program [--rounds N] [--binary PATH]

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <X11/keysym.h>

#include <QCoreApplication>

#include "bench/RunningProgram.h"
#include "model/Settings.h"
#include "tests/x11/support/XSession.h"

namespace {

using namespace std::chrono_literals;
using halterby::Rect;
using halterby::bench::Clock;
using halterby::bench::Program;
using halterby::xtest::XSession;

const Rect kRegion{200, 200, 600, 400};

struct Options {
    int rounds = 10;
    std::string binary = HALTERBY_BINARY;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rounds") options.rounds = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--binary") options.binary = argv[i + 1];
    }
    return options;
}

/// Pushes from the region's middle to the right until a push leaves it; false after `limit`.
bool waitUntilFree(XSession& session, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        session.warpTo({kRegion.x + kRegion.width / 2, kRegion.y + kRegion.height / 2});
        session.moveBy(2000, 0);
        if (!halterby::bench::contains(kRegion, session.pointer())) return true;
    }
    return false;
}

void print(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%s: no round freed the pointer\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s: median %.1f ms, slowest %.1f ms, fastest %.1f ms (%zu rounds)\n", what,
                ms[ms.size() / 2], ms.back(), ms.front(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    // The X session's helpers run on a Qt loop.
    QCoreApplication qt(argc, argv);
    auto session = halterby::bench::startSession();
    if (!session) return 1;
    halterby::Settings settings = halterby::Settings::defaults();
    settings.hasCompletedOnboarding = true;
    settings.lastTarget.mode = halterby::ConfinementMode::rectangle;
    settings.lastTarget.rectangle =
        halterby::SavedRect{kRegion.x, kRegion.y, kRegion.width, kRegion.height, {}};
    halterby::bench::writeSettings(*session, settings);
    Program program(options.binary, {"--autostart"});
    if (!program.start() || !program.waitForLines("Registered ", 3, 20s)) {
        std::fprintf(stderr, "the program did not start:\n%s\n", program.log().c_str());
        return 1;
    }
    const auto toggle = [&] { return session->pressHotkey({XK_Control_L, XK_Alt_L, XK_l}); };
    const auto lock = [&] {
        for (int i = 0; i < 50; ++i) {
            toggle();
            program.drainFor(100ms);
            if (halterby::bench::heldIn(*session, kRegion)) return true;
        }
        return false;
    };

    std::vector<double> panic;
    std::vector<double> silence;
    for (int round = 0; round < options.rounds * 2; ++round) {
        const bool byPanicKey = round % 2 == 0;
        if (!lock()) {
            std::fprintf(stderr, "the lock did not hold:\n%s\n", program.log().c_str());
            return 1;
        }
        ::kill(program.pid(), SIGSTOP);
        const auto start = Clock::now();
        if (byPanicKey) session->pressHotkey({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_Escape});
        const bool freed = waitUntilFree(*session, 3s);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (freed) (byPanicKey ? panic : silence).push_back(ms);
        ::kill(program.pid(), SIGCONT);
        program.drainFor(300ms);
        // Whatever the round left, the next one starts released.
        if (!byPanicKey) session->pressHotkey({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_Escape});
        program.drainFor(200ms);
    }
    print("stopped, panic key to a free pointer", panic);
    print("stopped, no key: stop to a free pointer", silence);
    return 0;
}
