// Escapes under sway, moving as a user does: the real program holds a window in its own headless
// sway (two outputs) and a virtual pointer mixes pushes from inside (random motions of up to
// 1500 px on each axis, diagonals included) with the ways a user comes back in: the lock raised
// again with the pointer in each of the eight regions around the window (as after stepping out
// with `halterbyctl release`: sway shows no program the hold-to-release key), then an entry from
// there, straight or on a diagonal; and focus switches away and back that leave the pointer on
// one of the window's corners, then pushes out through that corner. After every motion the
// pointer is read, and once more as each lock is raised. Two figures: escapes (inside before the
// motion, outside after it) and readings of the pointer outside while the lock held: just after
// a lock was raised around it, before any motion (sway itself moves a pointer in only with its
// next motion), or after a motion that left it outside.
// Run: build/bench/bench_sway_confinement [--moves N] [--seed S]

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench/EscapeBench.h"
#include "tests/linux/PrivateBus.h"
#include "tests/sway/support/SwaySession.h"

using namespace halterby;
using namespace halterby::swaytest;
using halterby::bench::Halterbyctl;

namespace {

class Bench {
public:
    Bench(SwaySession& sway, VirtualPointer& pointer, const Halterbyctl& ctl, Rect area, unsigned seed)
        : sway_(sway), pointer_(pointer), ctl_(ctl), area_(area), random_(seed) {}

    bool waitConfining(bool wanted) {
        const bool reached = ctl_.becomesConfining(wanted);
        if (!reached) ++missedStates_;
        return reached;
    }

    /// One motion while the lock holds, counted.
    void push(double dx, double dy) {
        pointer_.move(dx, dy);
        tally_.moved(read());
    }
    void randomPush() {
        std::uniform_int_distribution<int> step(-1500, 1500);
        push(step(random_), step(random_));
    }

    /// Released, the pointer taken to region `region` (0..7, clockwise from the top-left
    /// corner) around the window, the lock raised again there, then a motion in.
    void lockFromOutside(int region) {
        ctl_.run({"release"});
        waitConfining(false);
        const auto [fromX, fromY] = bench::pointAround(area_, region, random_);
        const Point from{fromX, fromY};
        goTo(from);
        ctl_.run({"lock"});
        waitConfining(true);
        tally_.lockCameBack(read());
        // In towards a random point inside, and as far again past it: straight from the sides,
        // on a diagonal from the corners, and past the far edge.
        std::uniform_real_distribution<double> x(area_.x, area_.x + area_.width);
        std::uniform_real_distribution<double> y(area_.y, area_.y + area_.height);
        const Point into{x(random_), y(random_)};
        std::uniform_real_distribution<double> overshoot(1.0, 2.5);
        const double k = overshoot(random_);
        push((into.x - from.x) * k, (into.y - from.y) * k);
    }

    /// Focus to the other window (the lock stands by), then back, the pointer put on one of the
    /// window's corners as a switch can leave it, then pushed out through that corner.
    void focusSwitchToCorner(int corner) {
        sway_.ipc().runCommand("[app_id=halterby-other] focus");
        waitConfining(false);
        const double x0 = area_.x;
        const double y0 = area_.y;
        const double x1 = area_.x + area_.width - 1;
        const double y1 = area_.y + area_.height - 1;
        const std::array<std::array<double, 4>, 4> corners{
            {{x0, y0, -1, -1}, {x1, y0, 1, -1}, {x1, y1, 1, 1}, {x0, y1, -1, 1}}};
        const auto& [cx, cy, sx, sy] = corners[static_cast<std::size_t>(corner)];
        sway_.ipc().runCommand("[app_id=halterby-target] focus");
        waitConfining(true);
        ++focusSwitches_;
        char warp[80];
        std::snprintf(warp, sizeof warp, "seat seat0 cursor set %.0f %.0f", cx, cy);
        sway_.ipc().runCommand(warp);
        tally_.isInside = read().value_or(false);
        std::uniform_int_distribution<int> step(50, 1500);
        for (int i = 0; i < 3; ++i) push(sx * step(random_), sy * step(random_));
    }

    void print(double seconds) const {
        std::printf("escapes: %d of %d moves (inside before the move, outside after it)\n", tally_.escapes,
                    tally_.moves);
        std::printf(
            "pointer outside while confining: %d of %d readings (%d just after a lock was raised with the "
            "pointer outside, before any move, of %d such locks; %d after a move that left it outside)\n",
            tally_.outsideReadings(), tally_.readings(), tally_.outsideAtLock, tally_.lockStarts,
            tally_.leftOutside);
        std::printf("focus switches away and back to a corner: %d\n", focusSwitches_);
        std::printf("unreadable: %d; lock states not reached: %d; %.1f s\n", tally_.unread, missedStates_,
                    seconds);
    }
    [[nodiscard]] int moves() const { return tally_.moves; }

private:
    /// Whether the pointer is in the window, kept in position_; nothing when it cannot be read.
    std::optional<bool> read() {
        const auto p = sway_.pointer();
        if (!p) return std::nullopt;
        position_ = *p;
        return isInside(*p, area_);
    }
    /// Takes the released pointer to `place` with one relative motion.
    void goTo(Point place) {
        if (read()) pointer_.moveTo(position_, place);
    }

    SwaySession& sway_;
    VirtualPointer& pointer_;
    const Halterbyctl& ctl_;
    Rect area_;
    std::mt19937 random_;
    Point position_;
    bench::EscapeTally tally_;
    int focusSwitches_ = 0;
    int missedStates_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const auto [moves, seed] = bench::escapeRun(argc, argv);
    std::string error;
    auto sway = SwaySession::start("input type:pointer map_to_output HEADLESS-1\n", error);
    if (!sway) {
        std::fprintf(stderr, "bench_sway_confinement: %s\n", error.c_str());
        return 1;
    }
    const std::string target = "halterby-target";
    if (!sway->openProbe()) return std::fprintf(stderr, "no probe window\n"), 1;
    sway->client({"foot", "--app-id=halterby-other", "sleep", "100000"});
    if (!sway->waitForWindow("halterby-other") || !sway->place("halterby-other", {930, 100, 300, 600}))
        return std::fprintf(stderr, "no other window\n"), 1;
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
    const Halterbyctl ctl(bus.address(), sway->dir());
    Bench bench(*sway, pointer, ctl, area, seed);
    if (!waitFor([&] { return ctl.run({"status"}) == 0; }, 10s)) {
        return std::fprintf(stderr, "the program never answered\n"), 1;
    }
    // A window target, so that a focus switch stands the lock by and a switch back raises it.
    ctl.run({"target", "window", std::to_string(*sway->idOf(target))});
    bench.lockFromOutside(0);

    std::mt19937 plan(seed + 1);
    std::uniform_int_distribution<int> episode(0, 19);
    int region = 1;
    int corner = 0;
    const auto start = std::chrono::steady_clock::now();
    while (bench.moves() < moves) {
        const int kind = episode(plan);
        if (kind == 0) {
            bench.lockFromOutside(region);
            region = (region + 1) % 8;
        } else if (kind == 1) {
            bench.focusSwitchToCorner(corner);
            corner = (corner + 1) % 4;
        } else {
            bench.randomPush();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ctl.run({"release"});
    program->kill(SIGTERM);
    std::printf("sway map_to_region confinement, window %.0fx%.0f at %.0f,%.0f\n", area.width, area.height,
                area.x, area.y);
    bench.print(seconds);
    std::printf("reproduce: build/bench/bench_sway_confinement --moves %d --seed %u\n", moves, seed);
    return 0;
}
