// Escapes under KDE Plasma's KWin, moving as a user does: the real program holds a window in its
// own headless KWin (two outputs) with Halterby's KWin plugin, and KWin's fake input mixes pushes
// from inside (random relative motions of up to 1500 px on each axis, diagonals included), jumps
// to a random point anywhere on the desktop as a tablet or a touch screen makes them, and the
// ways a user comes back in: the lock raised again with the pointer in each of the eight regions
// around the window (after `halterbyctl release`), and the hold-to-release key (Shift) held, the
// pointer taken to one of those regions and the key let go there; each followed by an entry
// towards a point inside, straight or on a diagonal, overshooting past the far edge. After every
// motion the pointer is read, and once more as each lock comes back. Two figures: escapes (inside
// before the motion, outside after it) and readings of the pointer outside while the lock held
// (just after a lock came back around it, before any motion, or after a motion that left it
// outside).
// Run: scripts/debian13-lane bench-kwin [--moves N] [--seed S] (make bench-kwin)

#include <linux/input-event-codes.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "bench/EscapeBench.h"
#include "model/Settings.h"
#include "tests/kwin/support/KWinSession.h"

using namespace halterby;
using namespace halterby::kwintest;
using halterby::bench::Halterbyctl;

namespace {

struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    [[nodiscard]] bool contains(const gnometest::PointerState& p) const {
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
};

class Bench {
public:
    Bench(KWinSession& kwin, ShellBus& bus, const Halterbyctl& ctl, Area area, unsigned seed)
        : kwin_(kwin), bus_(bus), ctl_(ctl), area_(area), random_(seed) {}

    bool waitConfining(bool wanted) {
        const bool reached = ctl_.becomesConfining(wanted);
        if (!reached) ++missedStates_;
        return reached;
    }

    void push(double dx, double dy) {
        kwin_.move(dx, dy);
        count();
    }
    void randomPush() {
        std::uniform_int_distribution<int> step(-1500, 1500);
        push(step(random_), step(random_));
    }
    /// A jump to anywhere on the two outputs, 2560x800 side by side.
    void randomJump() {
        std::uniform_real_distribution<double> x(0, 2559);
        std::uniform_real_distribution<double> y(0, 799);
        kwin_.moveAbsolute(x(random_), y(random_));
        ++jumps_;
        count();
    }

    /// The lock let go (by `halterbyctl release`, or by holding Shift), the pointer taken to
    /// region `region` (0..7, clockwise from the top-left corner) around the window, the lock
    /// back there (`halterbyctl lock`, or Shift let go), then a motion in.
    void backFromOutside(int region, bool withHoldKey) {
        if (withHoldKey) {
            kwin_.key(KEY_LEFTSHIFT, true);
            waitFor([&] { return (bus_.pointer().value_or(gnometest::PointerState{}).modifiers & 1U) != 0; });
        } else {
            ctl_.run({"release"});
            waitConfining(false);
        }
        const auto [aroundX, aroundY] = bench::pointAround(area_, region, random_);
        const int fx = static_cast<int>(aroundX);
        const int fy = static_cast<int>(aroundY);
        goTo(fx, fy);
        if (withHoldKey) {
            kwin_.key(KEY_LEFTSHIFT, false);
            ++holdReleases_;
            // The program hears the key go through the plugin and brings the pointer in.
            waitFor([&] { return area_.contains(bus_.pointer().value_or(gnometest::PointerState{})); }, 1s);
        } else {
            ctl_.run({"lock"});
            waitConfining(true);
        }
        tally_.lockCameBack(reading());
        std::uniform_real_distribution<double> x(area_.x, area_.x + area_.width);
        std::uniform_real_distribution<double> y(area_.y, area_.y + area_.height);
        std::uniform_real_distribution<double> overshoot(1.0, 2.5);
        const double k = overshoot(random_);
        push((x(random_) - fx) * k, (y(random_) - fy) * k);
    }

    void print(double seconds) const {
        std::printf("escapes: %d of %d moves (inside before the move, outside after it; %d of them jumps)\n",
                    tally_.escapes, tally_.moves, jumps_);
        std::printf(
            "pointer outside while confining: %d of %d readings (%d just after the lock came back with the "
            "pointer outside, before any move, of %d such returns; %d after a move that left it outside)\n",
            tally_.outsideReadings(), tally_.readings(), tally_.outsideAtLock, tally_.lockStarts,
            tally_.leftOutside);
        std::printf("returns by the hold key let go outside: %d\n", holdReleases_);
        std::printf("unreadable: %d; lock states not reached: %d; %.1f s\n", tally_.unread, missedStates_,
                    seconds);
    }
    [[nodiscard]] int moves() const { return tally_.moves; }

private:
    void count() { tally_.moved(reading()); }
    /// Whether the pointer is in the window; nothing when it cannot be read.
    std::optional<bool> reading() {
        const auto p = bus_.pointer();
        if (!p) return std::nullopt;
        return area_.contains(*p);
    }
    /// Takes the freed pointer to (x, y); KWin slows it crossing between outputs, so a few moves.
    void goTo(int x, int y) {
        for (int i = 0; i < 5; ++i) {
            const auto p = bus_.pointer();
            if (!p || (p->x == x && p->y == y)) return;
            kwin_.move(x - p->x, y - p->y);
        }
    }

    KWinSession& kwin_;
    ShellBus& bus_;
    const Halterbyctl& ctl_;
    Area area_;
    std::mt19937 random_;
    bench::EscapeTally tally_;
    int jumps_ = 0;
    int holdReleases_ = 0;
    int missedStates_ = 0;
};

std::optional<std::pair<std::uint64_t, Area>> windowTitled(ShellBus& bus, const std::string& title) {
    std::optional<std::pair<std::uint64_t, Area>> found;
    waitFor(
        [&] {
            const auto all = bus.json("GetWindows");
            if (!all.is_array()) return false;
            for (const auto& w : all) {
                if (w.value("title", "") != title || w.value("width", 0) <= 0) continue;
                found = std::pair(
                    w.value("id", std::uint64_t{0}),
                    Area{w.value("x", 0), w.value("y", 0), w.value("width", 0), w.value("height", 0)});
                return true;
            }
            return false;
        },
        20s);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const auto [moves, seed] = bench::escapeRun(argc, argv);
    std::string error;
    bool unavailable = false;
    auto kwin = KWinSession::start({HALTERBY_KWIN_PLUGIN_DIR, HALTERBY_FAKE_INPUT}, 2, error, unavailable);
    if (!kwin) {
        std::fprintf(stderr, "bench_kwin_confinement: %s\n", error.c_str());
        return 1;
    }
    auto bus = kwin->connect();
    if (!bus) return std::fprintf(stderr, "no session bus\n"), 1;

    Settings settings = Settings::defaults();
    settings.holdToReleaseModifier = ModifierKey::shift;
    const auto config = kwin->dir() / "home/.config/halterby/Halterby.Settings.v1.json";
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config) << *encodeSettings(settings);
    auto env = kwin->environment();
    for (const char* e : {"XDG_CURRENT_DESKTOP=KDE", "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM=offscreen"})
        env.emplace_back(e);
    auto program = Child::spawn({HALTERBY_BINARY}, env, kwin->dir() / "halterby.log");

    const std::string target = "halterby-target";
    kwin->client({"foot", "--title=" + target, "--window-size-pixels=480x300", "sleep", "100000"});
    const auto window = windowTitled(*bus, target);
    if (!window) return std::fprintf(stderr, "no target window\n"), 1;
    const Area area = window->second;
    const Halterbyctl ctl(kwin->busAddress(), kwin->dir());
    Bench bench(*kwin, *bus, ctl, area, seed);
    if (!waitFor([&] { return ctl.run({"status"}) == 0; }, 20s))
        return std::fprintf(stderr, "the program never answered\n"), 1;
    ctl.run({"lock"});
    if (!bench.waitConfining(true)) return std::fprintf(stderr, "the program never locked\n"), 1;

    std::mt19937 plan(seed + 1);
    std::uniform_int_distribution<int> episode(0, 19);
    int region = 0;
    const auto start = std::chrono::steady_clock::now();
    while (bench.moves() < moves) {
        const int kind = episode(plan);
        if (kind <= 1) {
            bench.backFromOutside(region, kind == 1);
            region = (region + 1) % 8;
        } else if (kind <= 4) {
            bench.randomJump();
        } else {
            bench.randomPush();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ctl.run({"release"});
    program->kill(SIGTERM);
    std::printf("KWin plugin confinement, window %dx%d at %d,%d\n", area.width, area.height, area.x, area.y);
    bench.print(seconds);
    std::printf("reproduce: scripts/debian13-lane bench-kwin --moves %d --seed %u\n", moves, seed);
    return 0;
}
