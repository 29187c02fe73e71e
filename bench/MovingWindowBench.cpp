// How the running program keeps up with a locked window that moves, on a real X server (its own
// Xvfb + openbox + a system tray), with the border and the dimming on:
//  1. Follow time: the window is moved by a configure request, as a user's drag makes the window
//     manager move it; the time from the request to the barriers standing on the window's new
//     left and right edges and the border drawn on its new left edge. Several moves, each from
//     rest; median and slowest.
//  2. CPU while dragging: the window is moved 2 px at a time, 60 times a second, back and forth,
//     as a steady drag does; the program's own CPU time and the X server's (from /proc) over the
//     stretch, and per move the X requests the program sent, the replies it waited for and the
//     round trips among them (counted inside the program by a preloaded library). The lock holds
//     a window, so the click shield is up besides the border and (by default) the dimming; no
//     compositing manager runs.
// Run: build/bench/bench_moving_window [--moves N] [--seconds S] [--dim on|off] [--binary PATH]
// (--binary measures another build of halterby, e.g. an earlier commit's, the same way).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include <QCoreApplication>

#include "bench/RunningProgram.h"
#include "model/Settings.h"
#include "tests/x11/support/XSession.h"

namespace {

using namespace std::chrono_literals;
using halterby::Point;
using halterby::Rect;
using halterby::bench::Clock;
using halterby::bench::Program;
using halterby::xtest::XSession;

const std::string kRegistered = "Registered ";
constexpr int kHotkeys = 3;
constexpr std::uint32_t kRed = 0xFF0000;

struct Options {
    int moves = 40;
    double seconds = 20;
    bool dim = true;
    std::string binary = HALTERBY_BINARY;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--moves") options.moves = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--seconds") options.seconds = std::max(1.0, std::atof(argv[i + 1]));
        if (flag == "--dim") options.dim = std::string(argv[i + 1]) == "on";
        if (flag == "--binary") options.binary = argv[i + 1];
    }
    return options;
}

/// The window's client area in root pixels; nullopt when it cannot be read.
std::optional<Rect> areaOf(XSession& session, xcb_window_t window) {
    xcb_connection_t* c = session.connection();
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, session.root(), 0, 0),
                                               nullptr);
    std::optional<Rect> area;
    if (geometry != nullptr && at != nullptr) {
        area = Rect{double(at->dst_x), double(at->dst_y), double(geometry->width), double(geometry->height)};
    }
    std::free(geometry);
    std::free(at);
    return area;
}

/// Whether the barriers stand on the area's left and right edges and the border on its left one.
/// Pushes sideways from the middle, which the old place's barriers would stop elsewhere.
bool followed(XSession& session, const Rect& area) {
    const Point middle{area.x + std::floor(area.width / 2), area.y + std::floor(area.height / 2)};
    session.warpTo(middle);
    session.moveBy(-3000, 0);
    if (session.pointer().x != area.x) return false;
    session.warpTo(middle);
    session.moveBy(3000, 0);
    if (session.pointer().x != area.x + area.width - 1) return false;
    return session.pixelAt(int(area.x), int(middle.y)) == kRed;
}

void moveTo(XSession& session, xcb_window_t window, int x, int y) {
    const std::uint32_t place[] = {std::uint32_t(x), std::uint32_t(y)};
    xcb_configure_window(session.connection(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    session.flush();
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    QCoreApplication app(argc, argv);  // the X session helper waits on a Qt event loop
    auto session = halterby::bench::startSession();
    if (!session) return 1;
    const auto owned = [&](xcb_window_t id) { halterby::bench::markOwned(*session, id); };
    const auto window = session->openWindow(300, 200, 640, 400, owned);
    if (window.id == 0) {
        std::fprintf(stderr, "the window to lock onto did not appear\n");
        return 1;
    }
    halterby::Settings stored = halterby::Settings::defaults();
    stored.borderOverlayEnabled = true;
    stored.borderColor = {1, 0, 0, 1};
    stored.dimOverlayEnabled = options.dim;
    halterby::bench::writeSettings(*session, stored);

    std::printf("Halterby and a moving window (%s; Xvfb %s, openbox, trayer, border%s on)\n",
                options.binary.c_str(), session->display().c_str(), options.dim ? " and dimming" : "");
    std::printf(
        "Reproduce: ./build/bench/bench_moving_window --moves %d --seconds %g --dim %s --binary %s\n\n",
        options.moves, options.seconds, options.dim ? "on" : "off", options.binary.c_str());

    const auto countFile = session->tempDir() / "xcb-counts";
    const bool isCounting = halterby::bench::countXcbInto(countFile);
    Program program(options.binary, {"--autostart"});
    const bool started = program.start();
    halterby::bench::stopCountingXcb();
    if (!started || !program.waitForLines(kRegistered, kHotkeys, 10s)) {
        std::fprintf(stderr, "halterby did not start\n");
        return 1;
    }
    if (!halterby::bench::lockWithHotkey(*session, program, window)) {
        std::fprintf(stderr, "the toggle hotkey did not lock the pointer; log:\n%s\n", program.log().c_str());
        return 1;
    }
    program.drainFor(1s);

    // 1. Follow time, each move from rest.
    const Rect home = window.area;
    std::vector<double> followMs;
    int lost = 0;
    for (int i = 0; i < options.moves; ++i) {
        const bool out = i % 2 == 0;
        const int x = int(home.x) + (out ? 48 : 0);
        const int y = int(home.y) + (out ? 36 : 0);
        const auto before = areaOf(*session, window.id);
        const auto begin = Clock::now();
        moveTo(*session, window.id, x, y);
        bool done = false;
        while (!done && Clock::now() - begin < 1s) {
            const auto now = areaOf(*session, window.id);
            done = now && now != before && followed(*session, *now);
        }
        if (done) {
            followMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        } else {
            ++lost;
        }
        program.drainFor(150ms);
    }
    std::sort(followMs.begin(), followMs.end());
    if (followMs.empty()) {
        std::printf("Move to barriers and border in the new place: never within 1 s in %d moves\n",
                    options.moves);
    } else {
        std::printf(
            "Move to barriers and border in the new place over %d moves: median %.1f ms, slowest %.1f ms, "
            "not within 1 s: %d (target median at most 50 ms)\n",
            options.moves, followMs[followMs.size() / 2], followMs.back(), lost);
    }

    // 2. CPU while dragging steadily.
    moveTo(*session, window.id, int(home.x), int(home.y));
    program.drainFor(500ms);
    const auto cpuBefore = halterby::bench::cpuSeconds(program.pid());
    const auto serverBefore = halterby::bench::cpuSeconds(session->serverPid());
    const auto countsBefore = halterby::bench::readXcbCounts(countFile);
    const auto begin = Clock::now();
    const auto end = begin + std::chrono::milliseconds(static_cast<long>(options.seconds * 1000));
    int step = 0;
    for (auto next = begin; next < end; next += 16667us, ++step) {
        const int phase = step % 100;  // 50 steps out, 50 back
        const int offset = 2 * (phase < 50 ? phase : 100 - phase);
        moveTo(*session, window.id, int(home.x) + offset, int(home.y) + offset / 2);
        program.drainFor(
            std::chrono::duration_cast<std::chrono::milliseconds>(next + 16667us - Clock::now()));
    }
    const auto cpuAfter = halterby::bench::cpuSeconds(program.pid());
    const auto serverAfter = halterby::bench::cpuSeconds(session->serverPid());
    const auto counts = halterby::bench::readXcbCounts(countFile) - countsBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    if (!cpuBefore || !cpuAfter || !serverBefore || !serverAfter) {
        std::fprintf(stderr, "the program's CPU time could not be read\n");
        return 1;
    }
    program.drainFor(300ms);
    const auto last = areaOf(*session, window.id);
    const bool stillHeld = last && followed(*session, *last);
    std::printf(
        "CPU while the locked window is dragged (%d moves of 2 px at 60 per second, %.0f s): %.2f %% of one "
        "core%s\n",
        step, wall, 100.0 * (*cpuAfter - *cpuBefore) / wall,
        stillHeld ? "" : "  [afterwards the lock and border were not on the window's last place]");
    std::printf("X server CPU over the same stretch: %.2f %% of one core (target at most 8 %%)\n",
                100.0 * (*serverAfter - *serverBefore) / wall);
    if (isCounting && step > 0) {
        std::printf(
            "Per move, the program's X traffic: %.1f requests, %.1f replies waited for, %.1f round trips, "
            "%.1f checked requests (targets at most 20 requests and no round trip)\n",
            double(counts.requests) / step, double(counts.replies) / step, double(counts.roundTrips) / step,
            double(counts.checks) / step);
    }
    return 0;
}
