// Escapes under sway: the real program locks a window in its own headless sway (two outputs),
// then N random relative motions of up to 1500 px on each axis are sent by a virtual pointer,
// and after each one the pointer is read and counted as an escape when it lies outside the
// window's content area. sway itself clamps the motion (map_to_region), so the figure says
// whether that clamp ever lets a move through.
// Run: build/bench/bench_sway_confinement [--moves N] [--seed S]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "tests/linux/PrivateBus.h"
#include "tests/sway/support/SwaySession.h"

using namespace halterby;
using namespace halterby::swaytest;

namespace {

int ctl(SwaySession& sway, const std::string& address, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{HALTERBY_CTL_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto child = Child::spawn(argv, {"DBUS_SESSION_BUS_ADDRESS=" + address}, sway.dir() / "ctl.log");
    return child ? child->kill(0, 10s) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int moves = 2000;
    unsigned seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--moves") == 0) moves = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
    }
    std::string error;
    auto sway = SwaySession::start("input type:pointer map_to_output HEADLESS-1\n", error);
    if (!sway) {
        std::fprintf(stderr, "bench_sway_confinement: %s\n", error.c_str());
        return 1;
    }
    const std::string target = "halterby-target";
    if (!sway->openProbe()) return std::fprintf(stderr, "no probe window\n"), 1;
    sway->client({"foot", "--app-id=" + target, "sleep", "100000"});
    if (!sway->waitForWindow(target)) return std::fprintf(stderr, "no target window\n"), 1;
    if (!sway->place(target, {400, 250, 480, 300}, true)) {
        return std::fprintf(stderr, "the target window did not take its place\n"), 1;
    }
    const Rect area = *sway->contentOf(target);
    VirtualPointer pointer;
    if (!pointer.start(*sway, HALTERBY_VIRTUAL_POINTER))
        return std::fprintf(stderr, "no virtual pointer\n"), 1;
    PrivateBus bus;
    const auto home = sway->dir() / "halterby-home";
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    auto env = sway->environment();
    for (const std::string& e :
         {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
          "XDG_RUNTIME_DIR=" + (home / "runtime").string(), "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
          std::string("QT_QPA_PLATFORM=offscreen"), std::string("DISPLAY=")}) {
        env.push_back(e);
    }
    auto program = Child::spawn({HALTERBY_BINARY}, env, sway->dir() / "halterby.log");
    if (!waitFor([&] { return ctl(*sway, bus.address(), {"status"}) == 0; }, 10s)) {
        return std::fprintf(stderr, "the program never answered\n"), 1;
    }
    ctl(*sway, bus.address(), {"lock"});
    // The first motion after the lock brings the pointer in; it is no escape to measure.
    waitFor([&] {
        pointer.move(1, 0);
        const auto p = sway->pointer();
        return p && isInside(*p, area);
    });

    std::mt19937 random(seed);
    std::uniform_int_distribution<int> step(-1500, 1500);
    int escapes = 0;
    int unread = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < moves; ++i) {
        pointer.move(step(random), step(random));
        const auto p = sway->pointer();
        if (!p)
            ++unread;
        else if (!isInside(*p, area))
            ++escapes;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ctl(*sway, bus.address(), {"release"});
    program->kill(SIGTERM);
    std::printf("sway map_to_region confinement, window %.0fx%.0f at %.0f,%.0f\n", area.width, area.height,
                area.x, area.y);
    std::printf("escapes: %d of %d random relative motions of up to 1500 px (%d unreadable), %.1f s\n",
                escapes, moves, unread, seconds);
    std::printf("reproduce: build/bench/bench_sway_confinement --moves %d --seed %u\n", moves, seed);
    return 0;
}
