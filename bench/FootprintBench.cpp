// What the running program costs on a real X server (its own Xvfb + openbox + a system tray),
// three figures:
//  1. Start-up: the time from starting `halterby` to its last hotkey being registered (its
//     third "Registered" log line, read from a pseudo-terminal so that the lines are echoed
//     there whether or not a journal runs); several starts, median and slowest. Started as a
//     user starts it, so its main window is presented too (after the hotkeys: the figure
//     leaves out the tray icon and the window, which the reference's includes).
//  2. Idle CPU while locked: started as at login (in the tray, the main window closed), the
//     lock is armed on a window with the toggle hotkey, nothing moves, and the CPU time (from
//     /proc) of the program and of the processes it started (its pointer watchdog) is read over
//     a quiet stretch.
//  3. Resident memory at the end of that stretch, and its peak since start.
// Beside them the same start-up and memory of a bare Qt tray program with a window
// (bench_bare_qt), in the same session, its starts taking turns with Halterby's, and Halterby's
// figures as multiples of its.
// With `--overlays on` the border and the dimming are on while locked, as the settings allow.
// Run: build/bench/bench_footprint [--starts N] [--seconds S] [--windows N] [--overlays on|off]
//                                  [--binary PATH]
// (--binary measures another build of halterby, e.g. an earlier commit's, the same way).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include <QCoreApplication>

#include "bench/RunningProgram.h"
#include "model/Settings.h"
#include "tests/x11/support/XSession.h"

namespace {

using namespace std::chrono_literals;
using halterby::bench::Clock;
using halterby::bench::cpuSeconds;
using halterby::bench::heldIn;
using halterby::bench::Program;
using halterby::bench::statusKiB;
using halterby::xtest::XSession;

// The default toggle, pick-window and panic hotkeys each log one line when registered; the
// role is a private field, so the lines are counted.
const std::string kRegistered = "Registered ";
constexpr int kHotkeys = 3;

struct Settings {
    int starts = 15;
    double seconds = 60;
    int windows = 20;  // other windows open beside the locked one, as on a working desktop
    bool overlays = false;
    std::string binary = HALTERBY_BINARY;
};

/// The processes `pid` started that still run.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "children");
        for (pid_t child = 0; in >> child;) children.push_back(child);
    }
    return children;
}

/// CPU seconds of `pids` together; nullopt when one cannot be read.
std::optional<double> cpuSecondsOf(const std::vector<pid_t>& pids) {
    double sum = 0;
    for (const pid_t pid : pids) {
        const auto seconds = cpuSeconds(pid);
        if (!seconds) return std::nullopt;
        sum += *seconds;
    }
    return sum;
}

Settings parse(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--starts") settings.starts = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--seconds") settings.seconds = std::max(1.0, std::atof(argv[i + 1]));
        if (flag == "--windows") settings.windows = std::max(0, std::atoi(argv[i + 1]));
        if (flag == "--overlays") settings.overlays = std::string(argv[i + 1]) == "on";
        if (flag == "--binary") settings.binary = argv[i + 1];
    }
    return settings;
}

}  // namespace

int main(int argc, char** argv) {
    const Settings settings = parse(argc, argv);
    QCoreApplication app(argc, argv);  // the X session helper waits on a Qt event loop
    auto session = halterby::bench::startSession();
    if (!session) return 1;

    // Windows of an application: the last one is locked onto, the others are the rest of a
    // desktop, which every look at the window list reads too.
    const auto owned = [&](xcb_window_t id) { halterby::bench::markOwned(*session, id); };
    for (int i = 0; i < settings.windows; ++i) {
        if (session->openWindow(40 * (i % 20), 30 * (i % 20), 500, 350, owned).id == 0) {
            std::fprintf(stderr, "a desktop window did not appear\n");
            return 1;
        }
    }
    const auto window = session->openWindow(300, 200, 640, 400, owned);
    if (window.id == 0) {
        std::fprintf(stderr, "the window to lock onto did not appear\n");
        return 1;
    }

    std::printf("Halterby footprint (%s; Xvfb %s, openbox, trayer, %d windows besides the locked one)\n",
                settings.binary.c_str(), session->display().c_str(), settings.windows);
    std::printf(
        "Reproduce: ./build/bench/bench_footprint --starts %d --seconds %g --windows %d --overlays %s "
        "--binary %s\n\n",
        settings.starts, settings.seconds, settings.windows, settings.overlays ? "on" : "off",
        settings.binary.c_str());

    // Halterby and the reference start in turns, so that whatever else the machine does at the
    // time weighs on both alike; one start of each first, untimed, brings both programs and their
    // libraries into the page cache.
    const auto timeStart = [](const std::string& binary) -> std::optional<double> {
        Program program(binary);
        const auto begin = Clock::now();
        if (!program.start() || !program.waitForLines(kRegistered, kHotkeys, 10s)) {
            std::fprintf(stderr, "%s did not register its hotkeys; its log:\n%s\n", binary.c_str(),
                         program.log().c_str());
            return std::nullopt;
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    };
    std::vector<double> startMs;
    std::vector<double> referenceMs;
    for (int i = -1; i < settings.starts; ++i) {
        const auto own = timeStart(settings.binary);
        const auto reference = timeStart(HALTERBY_BARE_QT);
        if (!own || !reference) return 1;
        if (i < 0) continue;
        startMs.push_back(*own);
        referenceMs.push_back(*reference);
    }
    std::sort(startMs.begin(), startMs.end());
    std::sort(referenceMs.begin(), referenceMs.end());
    std::printf(
        "Start-up to \"hotkeys registered\" over %d starts: median %.1f ms, slowest %.1f ms "
        "(target at most 250 ms)\n",
        settings.starts, startMs[startMs.size() / 2], startMs.back());

    if (settings.overlays) {
        halterby::Settings stored = halterby::Settings::defaults();
        stored.borderOverlayEnabled = true;
        stored.dimOverlayEnabled = true;
        halterby::bench::writeSettings(*session, stored);
    }
    Program program(settings.binary, {"--autostart"});
    if (!program.start() || !program.waitForLines(kRegistered, kHotkeys, 10s)) {
        std::fprintf(stderr, "halterby did not start\n");
        return 1;
    }
    if (!halterby::bench::lockWithHotkey(*session, program, window)) {
        std::fprintf(stderr, "the toggle hotkey did not lock the pointer; log:\n%s\n", program.log().c_str());
        return 1;
    }
    // Let the lock's own start-up work (the border, the first listings) pass before measuring.
    program.drainFor(2s);
    // The watchdog runs while the pointer is held; what it costs counts as the program's.
    const std::vector<pid_t> helpers = childrenOf(program.pid());
    const auto cpuBefore = cpuSeconds(program.pid());
    const auto helpersBefore = cpuSecondsOf(helpers);
    const auto wallBefore = Clock::now();
    program.drainFor(std::chrono::milliseconds(static_cast<long>(settings.seconds * 1000)));
    const auto cpuAfter = cpuSeconds(program.pid());
    const auto helpersAfter = cpuSecondsOf(helpers);
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    if (!cpuBefore || !cpuAfter || !helpersBefore || !helpersAfter) {
        std::fprintf(stderr, "the program's CPU time could not be read\n");
        return 1;
    }
    const bool stillLocked = heldIn(*session, window.area);
    const double ownCpu = *cpuAfter - *cpuBefore;
    const double helpersCpu = *helpersAfter - *helpersBefore;
    std::printf(
        "Idle CPU while locked%s, main window closed, over %.0f s: %.3f %% of one core (%.1f ms of CPU: "
        "%.1f ms the program, %.1f ms %zu process%s it started; target at most 0.02 %%)%s\n",
        settings.overlays ? " with border, dimming and click shield" : "", wall,
        100.0 * (ownCpu + helpersCpu) / wall, 1000.0 * (ownCpu + helpersCpu), 1000.0 * ownCpu,
        1000.0 * helpersCpu, helpers.size(), helpers.size() == 1 ? "" : "es",
        stillLocked ? "" : "  [the lock was lost meanwhile]");
    const long lockedKiB = statusKiB(program.pid(), "VmRSS");
    std::printf("Resident memory while locked: %ld KiB now, %ld KiB at the peak (target at most 60 MB)\n",
                lockedKiB, statusKiB(program.pid(), "VmHWM"));
    program.stop();

    // The reference as Halterby was measured: its window shown for the start, in the tray for
    // the memory, after the same two seconds of settling.
    Program reference(HALTERBY_BARE_QT, {"--tray-only"});
    if (!reference.start() || !reference.waitForLines(kRegistered, kHotkeys, 10s)) {
        std::fprintf(stderr, "the bare Qt reference did not start\n");
        return 1;
    }
    reference.drainFor(2s);
    const long referenceKiB = statusKiB(reference.pid(), "VmRSS");
    const double median = startMs[startMs.size() / 2];
    const double referenceMedian = referenceMs[referenceMs.size() / 2];
    std::printf(
        "Bare Qt tray program with a window: start-up median %.1f ms, resident memory in the tray %ld KiB\n"
        "Halterby against it: start-up %.2f x, memory %.2f x (targets at most 1.2 x each)\n",
        referenceMedian, referenceKiB, median / referenceMedian, double(lockedKiB) / double(referenceKiB));
    return stillLocked ? 0 : 1;
}
