// Confinement on a real X server (its own Xvfb + openbox), three figures:
//  1. Escapes: N random XTest relative motions of up to 1500 px against a confined window,
//     with the pointer read right after each motion. Once with pointer barriers (the X
//     server stops the pointer), once with the warp path alone (the naive approach: the
//     pointer gets out and is pulled back afterwards).
//  2. CPU: a separate process sends relative motions at a fixed rate for a while; the CPU
//     this process (the tap and its event loop) spends is read with getrusage, beside the
//     same run with no tap installed and beside a plain poll loop that only receives them.
//     Synthetic motion, which may be absolute, also at 8,000 a second, and also as a virtual
//     machine sends it (absolute moves over the window and around it, with looks at where the
//     pointer is); the tap as it is, beside it looking at such motion as it did before.
//  3. Pushing against one edge: the separate process pushes right into the locked window's
//     edge at 1,000 and 8,000 motions a second, as a player holding the mouse against the
//     edge to scroll a map does; the tap as it is, beside the tap hearing every barrier hit
//     (how it was before), with Super as the hold-to-release key (the default).
// Run: build/bench/bench_x11_confinement [--moves N] [--seconds S] [--rate HZ] [--only PARTS]
//   PARTS: a comma-separated choice of escapes, relative, absolute, edge (default: all)

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <poll.h>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "core/ConfinementEngine.h"
#include "platform/sim/SimLogSink.h"
#include "platform/x11/X11EventTap.h"
#include "tests/x11/support/XSession.h"

// The replaced global allocator pairs malloc with free itself; GCC cannot see that across inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every operator new in the process is counted, to show what handling events costs in
// allocations.
namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace halterby;
using x11::X11EventTap;
using xtest::XSession;

struct Settings {
    int moves = 20000;
    double seconds = 10;
    int rate = 1000;
    std::string only;  // empty: every part

    [[nodiscard]] bool runs(const std::string& part) const {
        return only.empty() || ("," + only + ",").find("," + part + ",") != std::string::npos;
    }
};

/// A measuring child process and the pipe on which it reports its count when it is done.
struct Counting {
    pid_t pid = -1;
    int fd = -1;
};

/// Forks a child that runs `body` and reports what it gives on a pipe (an exit status would
/// stop at 255).
template <typename Body>
Counting forkCounting(Body body) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(1);
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(fds[1]);
        return {pid, fds[0]};
    }
    ::close(fds[0]);
    const long count = body();
    (void)!::write(fds[1], &count, sizeof count);
    ::_exit(0);
}

/// Waits for the child; its count, or -1 when it failed.
long finish(const Counting& child) {
    long count = -1;
    if (::read(child.fd, &count, sizeof count) != sizeof count) count = -1;
    ::close(child.fd);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    return count;
}

bool inside(Point p, const Rect& r) {
    return p.x >= r.x && p.x <= r.x + r.width - 1 && p.y >= r.y && p.y <= r.y + r.height - 1;
}

/// The tap and the engine on it, engaged on `rect`.
struct Rig {
    Rig(XSession& session, const Log& log, X11EventTap::Options options, const Rect& rect)
        : tap(x11::DisplayEnvironment{session.display(), false}, log, options), engine(tap, log) {
        if (!engine.installTap()) {
            std::fprintf(stderr, "the tap was refused\n");
            std::exit(1);
        }
        engine.engage(rect);
    }
    X11EventTap tap;
    ConfinementEngine engine;
};

struct EscapeResult {
    int escapes = 0;
    int notBrought = 0;
    double seconds = 0;
};

EscapeResult countEscapes(XSession& session, const Log& log, bool useBarriers, const Rect& rect, int moves) {
    Rig rig(session, log, X11EventTap::Options{useBarriers, false}, rect);
    session.warpTo({rect.x + rect.width / 2, rect.y + rect.height / 2});
    std::mt19937 random(7);
    std::uniform_int_distribution<int> delta(-1500, 1500);
    EscapeResult result;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < moves; ++i) {
        session.moveBy(delta(random), delta(random));
        // Where the pointer is right after the motion, before the tap had a chance to act.
        const Point at = session.pointer();
        if (!inside(at, rect)) {
            ++result.escapes;
            // Each motion starts inside again, as it would in use once the tap reacted.
            if (!xtest::pumpUntil([&] { return inside(session.pointer(), rect); }, std::chrono::seconds(1))) {
                ++result.notBrought;
                session.warpTo({rect.x + rect.width / 2, rect.y + rect.height / 2});
            }
        } else if (i % 100 == 0) {
            xtest::pumpOnce();
        }
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

/// Sleeps until `stepNs` after `next`, which becomes that time: a fixed rate that does not drift.
void sleepUntilNext(timespec& next, long stepNs) {
    next.tv_nsec += stepNs;
    while (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        ++next.tv_sec;
    }
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
}

/// Sends relative motions of up to ±40 px at `rate` per second for `seconds`, from its own
/// process and connection. The pointer wanders and keeps running into the edges.
pid_t startMotionSource(const std::string& display, int rate, double seconds) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c) != 0) ::_exit(1);
    std::free(xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr));
    std::mt19937 random(11);
    std::uniform_int_distribution<int> delta(-40, 40);
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    const long stepNs = 1000000000L / rate;
    const long total = static_cast<long>(seconds * rate);
    for (long i = 0; i < total; ++i) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE,
                            static_cast<std::int16_t>(delta(random)),
                            static_cast<std::int16_t>(delta(random)), 0);
        xcb_flush(c);
        sleepUntilNext(next, stepNs);
    }
    xcb_disconnect(c);
    ::_exit(0);
}

/// Pushes 4 px to the right at `rate` per second for `seconds`, looking every 50th push where
/// the pointer is; counts the looks that found it outside `rect`.
Counting startEdgePush(const std::string& display, int rate, double seconds, const Rect& rect) {
    return forkCounting([&]() -> long {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c) != 0) return -1;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        std::free(xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr));
        timespec next{};
        ::clock_gettime(CLOCK_MONOTONIC, &next);
        const long stepNs = 1000000000L / rate;
        const long total = static_cast<long>(seconds * rate);
        int escapes = 0;
        for (long i = 0; i < total; ++i) {
            xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, 4, 0, 0);
            xcb_flush(c);
            if (i % 50 == 0) {
                xcb_query_pointer_reply_t* at =
                    xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
                if (at != nullptr && !inside({double(at->root_x), double(at->root_y)}, rect)) ++escapes;
                std::free(at);
            }
            sleepUntilNext(next, stepNs);
        }
        xcb_disconnect(c);
        return escapes;
    });
}

/// Moves the pointer by absolute synthetic motion at `rate` per second for `seconds`, as a
/// virtual machine or a remote desktop passes on where the user's pointer is: a random walk of
/// up to ±40 px a step over `rect` and 60 px around it, which the lock does not hold back.
/// Right before every 50th move it looks where the pointer is; counts the looks that found it
/// outside `rect`.
Counting startAbsoluteSource(const std::string& display, int rate, double seconds, const Rect& rect) {
    return forkCounting([&]() -> long {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c) != 0) return -1;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        std::free(xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr));
        std::mt19937 random(17);
        std::uniform_int_distribution<int> delta(-40, 40);
        constexpr double kAround = 60;
        double x = rect.x + rect.width / 2;
        double y = rect.y + rect.height / 2;
        timespec next{};
        ::clock_gettime(CLOCK_MONOTONIC, &next);
        const long stepNs = 1000000000L / rate;
        const long total = static_cast<long>(seconds * rate);
        int outside = 0;
        for (long i = 0; i < total; ++i) {
            if (i % 50 == 49) {
                xcb_query_pointer_reply_t* at =
                    xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
                if (at != nullptr && !inside({double(at->root_x), double(at->root_y)}, rect)) ++outside;
                std::free(at);
            }
            x = std::clamp(x + delta(random), rect.x - kAround, rect.x + rect.width - 1 + kAround);
            y = std::clamp(y + delta(random), rect.y - kAround, rect.y + rect.height - 1 + kAround);
            xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<std::int16_t>(x),
                                static_cast<std::int16_t>(y), 0);
            xcb_flush(c);
            sleepUntilNext(next, stepNs);
        }
        xcb_disconnect(c);
        return outside;
    });
}

/// What a process (the X server) has spent so far, from /proc; 0 when it cannot be read.
double processCpuSeconds(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (f == nullptr) return 0;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* end = read ? std::strrchr(line, ')') : nullptr;  // the name may hold spaces
    unsigned long user = 0;
    unsigned long system = 0;
    if (end == nullptr ||
        std::sscanf(end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) {
        return 0;
    }
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6 +
           double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

struct CpuResult {
    double cpu = 0;
    double wall = 0;
    std::uint64_t allocations = 0;
};

/// Runs the event loop while the motion source runs; gives what this process spent.
CpuResult measureCpu(const std::string& display, const Settings& settings) {
    const pid_t source = startMotionSource(display, settings.rate, settings.seconds);
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = cpuSeconds();
    const std::uint64_t allocationsBefore = allocations.load();
    QEventLoop loop;
    QTimer::singleShot(int(settings.seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    CpuResult result;
    result.cpu = cpuSeconds() - cpuBefore;
    result.allocations = allocations.load() - allocationsBefore;
    result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int status = 0;
    ::waitpid(source, &status, 0);
    return result;
}

/// The floor: what merely receiving the raw motion events costs this process, with a plain
/// poll loop and no Qt, no tap and no engine.
CpuResult measureReceiveFloor(const std::string& display, const Settings& settings, long& received) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 3), nullptr));
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    xcb_input_xi_select_events(c, root, 1, &mask.head);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const pid_t source = startMotionSource(display, settings.rate, settings.seconds);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(settings.seconds);
    const double cpuBefore = cpuSeconds();
    received = 0;
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (std::chrono::steady_clock::now() < end) {
        ::poll(&pfd, 1, 50);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            ++received;
            std::free(event);
        }
    }
    CpuResult result;
    result.cpu = cpuSeconds() - cpuBefore;
    result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int status = 0;
    ::waitpid(source, &status, 0);
    xcb_disconnect(c);
    return result;
}

Settings parse(int argc, char** argv) {
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--moves") s.moves = std::atoi(argv[i + 1]);
        if (flag == "--seconds") s.seconds = std::atof(argv[i + 1]);
        if (flag == "--rate") s.rate = std::atoi(argv[i + 1]);
        if (flag == "--only") s.only = argv[i + 1];
    }
    if (s.moves < 1 || s.seconds <= 0 || s.rate < 1) {
        std::fprintf(stderr, "usage: %s [--moves N] [--seconds S] [--rate HZ] [--only PARTS]\n", argv[0]);
        std::exit(2);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const Settings settings = parse(argc, argv);
    // Synthetic motion is also measured at 8,000 a second, the rate its target is set for.
    std::vector<int> rates{settings.rate};
    if (settings.rate != 8000) rates.push_back(8000);
    QCoreApplication app(argc, argv);
    XSession::StartError error;
    auto session = XSession::start({}, error);
    if (!session) {
        std::fprintf(stderr, "The X session could not start: %s\n", error.message.c_str());
        return 1;
    }
    const Rect rect = session->createWindow(300, 200, 640, 400);
    sim::SimLogSink sink;
    const Log log(sink);

    std::printf("Halterby X11 confinement benchmark (Xvfb %s, window %gx%g at %g,%g)\n",
                session->display().c_str(), rect.width, rect.height, rect.x, rect.y);
    std::printf("Reproduce: %s --moves %d --seconds %g --rate %d\n\n", argv[0], settings.moves,
                settings.seconds, settings.rate);

    if (settings.runs("escapes")) {
        const EscapeResult withBarriers = countEscapes(*session, log, true, rect, settings.moves);
        const EscapeResult warpOnly = countEscapes(*session, log, false, rect, settings.moves);
        std::printf(
            "Escapes in %d random relative motions of up to 1500 px (pointer read right after each):\n",
            settings.moves);
        std::printf("  pointer barriers + warp : %6d  (%.2f %%, %.1f s)\n", withBarriers.escapes,
                    100.0 * withBarriers.escapes / settings.moves, withBarriers.seconds);
        std::printf("  warp path alone (naive) : %6d  (%.2f %%, %.1f s)\n", warpOnly.escapes,
                    100.0 * warpOnly.escapes / settings.moves, warpOnly.seconds);
        if (withBarriers.notBrought + warpOnly.notBrought > 0) {
            std::printf("  (not brought back within 1 s: %d with barriers, %d without)\n",
                        withBarriers.notBrought, warpOnly.notBrought);
        }
    }
    if (settings.runs("relative")) {
        std::printf("\nCPU of this process while %d relative motions per second arrive for %g s:\n",
                    settings.rate, settings.seconds);
        const CpuResult idle = measureCpu(session->display(), settings);
        std::printf("  no tap installed                       : %5.2f %% of one core\n",
                    100.0 * idle.cpu / idle.wall);
        long received = 0;
        const CpuResult floor = measureReceiveFloor(session->display(), settings, received);
        std::printf(
            "  receiving the events alone (floor)     : %5.2f %% of one core (%ld events, plain poll loop)\n",
            100.0 * floor.cpu / floor.wall, received);
        const auto confined = [&](const char* label, const char* note, X11EventTap::Options options,
                                  const Settings& at) {
            Rig rig(*session, log, options, rect);
            session->warpTo({rect.x + rect.width / 2, rect.y + rect.height / 2});
            session->flush();
            const X11EventTap::Stats before = rig.tap.stats();
            const double serverBefore = processCpuSeconds(session->serverPid());
            const CpuResult result = measureCpu(session->display(), at);
            const double server = processCpuSeconds(session->serverPid()) - serverBefore;
            const X11EventTap::Stats& after = rig.tap.stats();
            const auto raw = after.rawEvents - before.rawEvents;
            std::printf("  %-39s: %5.2f %% of one core (%s); X server %.2f %%\n", label,
                        100.0 * result.cpu / result.wall, note, 100.0 * server / result.wall);
            std::printf(
                "    raw events %llu, delivered %llu, pointer queries %llu, barrier hits %llu, warps %llu, "
                "conditional warps %llu, sweeps %llu\n",
                static_cast<unsigned long long>(raw),
                static_cast<unsigned long long>(after.delivered - before.delivered),
                static_cast<unsigned long long>(after.positionQueries - before.positionQueries),
                static_cast<unsigned long long>(after.barrierHits - before.barrierHits),
                static_cast<unsigned long long>(after.warps - before.warps),
                static_cast<unsigned long long>(after.conditionalWarps - before.conditionalWarps),
                static_cast<unsigned long long>(after.sweeps - before.sweeps));
            std::printf(
                "    operator new calls: %llu (%.3f per raw event; xcb's own malloc per event not counted)\n",
                static_cast<unsigned long long>(result.allocations),
                raw > 0 ? double(result.allocations) / double(raw) : 0.0);
        };
        // Motion from a relative mouse is held by the barriers and is not even listened to; under
        // Xvfb the only motion source is XTest, which by default counts as possibly absolute. It
        // was looked at once per batch, as a tablet's is; now the server brings it back.
        confined("tap confining, motion as from a mouse", "target at most 2 %",
                 X11EventTap::Options{true, true}, settings);
        X11EventTap::Options lookedAt{true, false};
        lookedAt.bringInWithoutLooking = false;
        for (const int rate : rates) {
            Settings at = settings;
            at.rate = rate;
            if (rate != settings.rate) std::printf("  at %d motions per second:\n", rate);
            confined("tap confining, XTest checked per batch", "before: as a tablet's motion", lookedAt, at);
            confined("tap confining, XTest, no look", "may be absolute; target at most 5 % at 8,000/s",
                     X11EventTap::Options{true, false}, at);
        }
    }
    if (settings.runs("absolute")) {
        for (const int rate : rates) {
            std::printf(
                "\nCPU of this process while %d absolute synthetic moves per second, as a virtual machine's, "
                "walk\n"
                "over the locked window and 60 px around it for %g s (looks = every 50th move, right before "
                "the\n"
                "next, where the pointer is):\n",
                rate, settings.seconds);
            struct Mode {
                const char* label;
                bool lookAtEveryMove;
                bool bringInWithoutLooking;
            };
            for (const Mode& mode : {Mode{"every batch looked at (before)", true, false},
                                     Mode{"looked at only when it may have left", false, false},
                                     Mode{"brought back on the server, no look", false, true}}) {
                X11EventTap::Options options{true, false};
                options.lookAtEverySyntheticMove = mode.lookAtEveryMove;
                options.bringInWithoutLooking = mode.bringInWithoutLooking;
                Rig rig(*session, log, options, rect);
                session->warpTo({rect.x + rect.width / 2, rect.y + rect.height / 2});
                session->flush();
                xtest::pumpUntil([] { return false; }, std::chrono::milliseconds(200));
                const X11EventTap::Stats before = rig.tap.stats();
                const Counting source = startAbsoluteSource(session->display(), rate, settings.seconds, rect);
                const auto start = std::chrono::steady_clock::now();
                const double cpuBefore = cpuSeconds();
                const double serverBefore = processCpuSeconds(session->serverPid());
                QEventLoop loop;
                QTimer::singleShot(int(settings.seconds * 1000), &loop, &QEventLoop::quit);
                loop.exec();
                const double cpu = cpuSeconds() - cpuBefore;
                const double server = processCpuSeconds(session->serverPid()) - serverBefore;
                const double wall =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const long outside = finish(source);
                const X11EventTap::Stats& after = rig.tap.stats();
                const long looks = static_cast<long>(settings.seconds * rate) / 50;
                std::printf(
                    "  %-45s: %5.2f %% of one core (X server %.2f %%), %llu pointer queries, %llu warps, "
                    "%llu "
                    "conditional warps (%llu sweeps), %ld of %ld looks outside%s\n",
                    mode.label, 100.0 * cpu / wall, 100.0 * server / wall,
                    static_cast<unsigned long long>(after.positionQueries - before.positionQueries),
                    static_cast<unsigned long long>(after.warps - before.warps),
                    static_cast<unsigned long long>(after.conditionalWarps - before.conditionalWarps),
                    static_cast<unsigned long long>(after.sweeps - before.sweeps), outside, looks,
                    mode.bringInWithoutLooking && rate >= 8000 ? "  (target at most 5 %)" : "");
            }
        }
    }
    if (settings.runs("edge")) {
        std::printf(
            "\nCPU of this process while a mouse pushes against the locked window's right edge for %g s\n"
            "(hold-to-release key Super, not held; escapes = looks every 50th push that found the\n"
            "pointer outside):\n",
            settings.seconds);
        for (const int rate : {1000, 8000}) {
            for (const bool everyHit : {true, false}) {
                X11EventTap::Options options{true, true};
                options.listenToEveryBarrierHit = everyHit;
                Rig rig(*session, log, options, rect);
                rig.engine.setHoldToReleaseMask(eventflag::command);
                session->warpTo({rect.x + rect.width - 20, rect.y + rect.height / 2});
                session->flush();
                xtest::pumpUntil([] { return false; }, std::chrono::milliseconds(200));
                const X11EventTap::Stats before = rig.tap.stats();
                const Counting pusher = startEdgePush(session->display(), rate, settings.seconds, rect);
                const auto start = std::chrono::steady_clock::now();
                const double cpuBefore = cpuSeconds();
                QEventLoop loop;
                QTimer::singleShot(int(settings.seconds * 1000), &loop, &QEventLoop::quit);
                loop.exec();
                const double cpu = cpuSeconds() - cpuBefore;
                const double wall =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const long escapes = finish(pusher);
                const X11EventTap::Stats& after = rig.tap.stats();
                std::printf(
                    "  %5d pushes/s, %-34s: %5.2f %% of one core, %llu barrier hits heard, %ld escapes%s\n",
                    rate, everyHit ? "every barrier hit heard (before)" : "hits heard only while they matter",
                    100.0 * cpu / wall,
                    static_cast<unsigned long long>(after.barrierHits - before.barrierHits), escapes,
                    rate == 1000 ? (everyHit ? "" : "  (target at most 0.3 %)")
                                 : (everyHit ? "" : "  (target at most 0.5 %)"));
            }
        }
    }
    return 0;
}
