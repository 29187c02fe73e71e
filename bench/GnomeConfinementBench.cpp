// Escapes under GNOME Shell, moving as a user does: the real program holds the focused window
// (the active-window lock, Super as the hold key) in its own headless GNOME Shell with
// Halterby's extension, and N mixed moves are sent through a remote desktop session:
//   push      a random relative motion of up to 1500 px on each axis from inside (diagonals
//             mostly), an escape when it ends outside the window;
//   step out  Super held, out to one of the eight regions around the window, Super let go
//             there, back in on a diagonal, then a push;
//   re-lock   the lock released, the pointer put in one of the eight regions around the
//             window, the lock started again, then a push;
//   switch    Alt+Tab to the other window, which the lock follows (the pointer lands in it,
//             often on a corner), then a push.
// After each step that raises the lock again the pointer must be inside within a second
// without being moved: otherwise it counts as "outside while confining", apart from escapes.
// Run: build/bench/bench_gnome_confinement [--moves N] [--seed S]

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "bench/EscapeBench.h"
#include "tests/gnome/support/GnomeSession.h"
#include "tests/gnome/support/ShellBus.h"

using namespace halterby;
using namespace halterby::gnometest;

namespace {

constexpr int kKeyTab = 15;
constexpr std::uint32_t kSuperHeld = (1U << 26) | (1U << 6);

struct Frame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    [[nodiscard]] bool contains(const PointerState& p) const {
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
    friend bool operator==(const Frame&, const Frame&) = default;
};

// The eight regions around a frame, as directions out of it.
constexpr std::array<std::array<int, 2>, 8> kRegions{
    {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}}};

class Bench {
public:
    Bench(GnomeSession& session, RemoteInput& input, ShellBus& bus, unsigned seed)
        : random_(seed),
          ctl(session.busAddress(), session.dir()),
          session_(session),
          input_(input),
          bus_(bus) {}

    std::optional<Frame> frameOf(std::uint64_t id) {
        for (const auto& w : bus_.json("GetWindows")) {
            if (w.value("id", std::uint64_t{0}) == id)
                return Frame{w.value("x", 0), w.value("y", 0), w.value("width", 0), w.value("height", 0)};
        }
        return std::nullopt;
    }

    // The focused window's frame: what the active-window lock holds.
    std::optional<Frame> held() { return frameOf(bus_.focusedWindow()); }

    // Relative motion until the pointer is at (x, y), as far as nothing holds it.
    bool moveTo(int x, int y) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const auto p = bus_.pointer();
            if (!p) return false;
            if (p->x == x && p->y == y) return true;
            input_.move(x - p->x, y - p->y);
            landed(*p, 300ms);
        }
        return false;
    }

    // Waits for a motion to be handled: the pointer moves from `before` (a push into the edge it
    // is at lands nowhere new).
    std::optional<PointerState> landed(const PointerState& before, std::chrono::milliseconds wait = 20ms) {
        std::optional<PointerState> now;
        waitFor(
            [&] {
                now = bus_.pointer();
                return now && (now->x != before.x || now->y != before.y);
            },
            wait);
        return bus_.pointer();
    }

    // After the lock was raised again: the pointer is inside within a second, unmoved.
    void expectInside(const char* step) {
        const auto frame = held();
        std::optional<PointerState> p;
        if (frame && waitFor([&] { return (p = bus_.pointer()) && frame->contains(*p); }, 1s)) return;
        ++outside;
        if (outside <= 5 && p && frame) {
            std::printf("outside while confining after %s: %d,%d, window %dx%d at %d,%d\n", step, p->x, p->y,
                        frame->width, frame->height, frame->x, frame->y);
        }
        recover();
    }

    void push(const char* after) {
        const auto frame = held();
        const auto before = bus_.pointer();
        if (!frame || !before) {
            ++unread;
            return;
        }
        std::uniform_int_distribution<int> step(-1500, 1500);
        const int dx = step(random_);
        const int dy = step(random_);
        input_.move(dx, dy);
        const auto p = landed(*before);
        if (!p) {
            ++unread;
        } else if (!frame->contains(*p)) {
            ++escapes;
            if (escapes <= 5) {
                std::printf("escape by a push of %d,%d after %s: %d,%d -> %d,%d, window %dx%d at %d,%d\n", dx,
                            dy, after, before->x, before->y, p->x, p->y, frame->width, frame->height,
                            frame->x, frame->y);
            }
            recover();
        }
    }

    // A point in region `r` around the frame, on the screen.
    std::array<int, 2> pointIn(const Frame& f, int r) {
        std::uniform_int_distribution<int> gap(20, 200);
        const auto [ux, uy] = kRegions[static_cast<std::size_t>(r)];
        const int x = ux < 0 ? f.x - gap(random_) : ux > 0 ? f.x + f.width + gap(random_) : f.x + f.width / 2;
        const int y = uy < 0   ? f.y - gap(random_)
                      : uy > 0 ? f.y + f.height + gap(random_)
                               : f.y + f.height / 2;
        return {std::clamp(x, 0, 1279), std::clamp(y, 0, 799)};
    }

    void stepOut(int region) {
        const auto frame = held();
        if (!frame) return void(++unread);
        input_.key(RemoteInput::kKeyLeftMeta, true);
        waitFor([&] {
            const auto p = bus_.pointer();
            return p && (p->modifiers & kSuperHeld) != 0;
        });
        const auto [x, y] = pointIn(*frame, region);
        moveTo(x, y);
        input_.key(RemoteInput::kKeyLeftMeta, false);
        waitFor([&] {
            const auto p = bus_.pointer();
            return p && (p->modifiers & kSuperHeld) == 0;
        });
        expectInside("Super let go");
        // Back in on a diagonal, as a user would from out there, then a push.
        if (const auto p = bus_.pointer()) {
            input_.move(frame->x + frame->width / 2 - p->x, frame->y + frame->height / 2 - p->y + 37);
            landed(*p, 300ms);
        }
        push("Super let go and back in");
    }

    void relock(int region) {
        const auto frame = held();
        if (!frame) return void(++unread);
        ctl.run({"release"});
        const auto [x, y] = pointIn(*frame, region);
        moveTo(x, y);
        ctl.run({"lock"});
        expectInside("a lock begun outside");
        push("a lock begun outside");
    }

    // The box the program last told the shell to hold the pointer in, from its log.
    std::optional<Frame> heldBox() {
        std::ifstream in(session_.dir() / "halterby.log");
        std::string line;
        std::optional<Frame> last;
        while (std::getline(in, line)) {
            Frame f;
            const auto at = line.find("GNOME Shell holds the pointer in ");
            if (at != std::string::npos &&
                std::sscanf(line.c_str() + at, "GNOME Shell holds the pointer in %d,%d %dx%d", &f.x, &f.y,
                            &f.width, &f.height) == 4)
                last = f;
        }
        return last;
    }

    void switchWindows() {
        const auto from = bus_.focusedWindow();
        input_.combination({RemoteInput::kKeyLeftAlt, kKeyTab});
        if (!waitFor([&] { return bus_.focusedWindow() != from; }, 3s)) return void(++unswitched);
        // The lock follows the focus a moment later: pushes count from when the program has
        // moved it (a push before would be measured against a window not yet held).
        const auto to = held();
        if (!to || !waitFor([&] { return heldBox() == to; }, 2s)) ++notFollowed;
        expectInside("Alt+Tab");
        push("Alt+Tab");
    }

    // Back to a held pointer in the middle of the focused window.
    void recover() {
        if (bus_.overviewActive() == true) bus_.setOverviewActive(false);
        ctl.run({"release"});
        if (const auto frame = held()) moveTo(frame->x + frame->width / 2, frame->y + frame->height / 2);
        ctl.run({"lock"});
    }

    int escapes = 0;
    int outside = 0;
    int unread = 0;
    int unswitched = 0;
    int notFollowed = 0;
    std::mt19937 random_;
    const bench::Halterbyctl ctl;

private:
    GnomeSession& session_;
    RemoteInput& input_;
    ShellBus& bus_;
};

}  // namespace

int main(int argc, char** argv) {
    const auto [moves, seed] = bench::escapeRun(argc, argv);
    const GnomeSources sources{HALTERBY_GNOME_EXTENSION_DIR, HALTERBY_GNOME_SUPPORT_DIR};
    std::string error;
    bool unavailable = false;
    auto session = GnomeSession::start(sources, {"1280x800"}, error, unavailable);
    if (!session) return std::fprintf(stderr, "bench_gnome_confinement: %s\n", error.c_str()), 1;
    RemoteInput input;
    if (!input.start(*session, sources)) return std::fprintf(stderr, "no remote desktop session\n"), 1;
    auto bus = ShellBus::connect(session->busAddress());
    if (!bus) return std::fprintf(stderr, "no session bus\n"), 1;
    Bench bench(*session, input, *bus, seed);

    auto env = session->environment();
    env.emplace_back("XDG_CURRENT_DESKTOP=GNOME");
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    auto program = Child::spawn({HALTERBY_BINARY}, env, session->dir() / "halterby.log");
    if (!waitFor([&] { return bench.ctl.run({"status"}) == 0; }, 20s))
        return std::fprintf(stderr, "the program never answered\n"), 1;

    // The target an X client, which may say where its window goes: room all round for the
    // eight regions. The other of another application, for Alt+Tab to switch to.
    session->client(
        {"xterm", "-T", "halterby-target", "-geometry", "66x20+400+250", "-e", "sleep", "100000"});
    session->client({"foot", "--title=halterby-other", "--window-size-pixels=360x240", "sleep", "100000"});
    std::uint64_t id = 0;
    const auto find = [&] {
        for (const auto& w : bus->json("GetWindows")) {
            if (w.value("title", "") == "halterby-target") id = w.value("id", std::uint64_t{0});
        }
        return id != 0 && bus->json("GetWindows").size() >= 2;
    };
    if (!waitFor(find, 20s)) return std::fprintf(stderr, "no target windows\n"), 1;
    // The windows are listed where foot asked, then moved where the shell places them.
    for (int settle = 0; settle < 20; ++settle) {
        const auto before = bus->json("GetWindows").dump();
        std::this_thread::sleep_for(300ms);
        if (bus->json("GetWindows").dump() == before) break;
    }
    const auto frame = bench.frameOf(id);
    if (!frame) return std::fprintf(stderr, "no target window\n"), 1;
    // Clicked where the other window is not: GNOME Shell 48 centres that one, over the target.
    std::optional<Frame> other;
    for (const auto& w : bus->json("GetWindows")) {
        if (w.value("title", "") == "halterby-other")
            other = Frame{w.value("x", 0), w.value("y", 0), w.value("width", 0), w.value("height", 0)};
    }
    const std::array<std::array<int, 2>, 5> spots{
        {{frame->x + frame->width / 2, frame->y + frame->height / 2},
         {frame->x + 12, frame->y + frame->height - 12},
         {frame->x + frame->width - 12, frame->y + frame->height - 12},
         {frame->x + 12, frame->y + 12},
         {frame->x + frame->width - 12, frame->y + 12}}};
    const auto spot = std::find_if(spots.begin(), spots.end(), [&](const auto& s) {
        return !other || !other->contains(PointerState{s[0], s[1], 0});
    });
    if (spot == spots.end()) return std::fprintf(stderr, "the target is hidden\n"), 1;
    bench.moveTo((*spot)[0], (*spot)[1]);
    // A window listed is not yet on the screen, and takes no click until it is.
    bool focused = false;
    for (int attempt = 0; attempt < 10 && !focused; ++attempt) {
        input.click();
        focused = waitFor([&] { return bus->focusedWindow() == id; }, 1s);
    }
    if (!focused) return std::fprintf(stderr, "the window did not take the focus\n"), 1;
    bench.ctl.run({"lock"});

    std::uniform_int_distribution<int> kind(0, 99);
    std::array<int, 4> counts{};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < moves; ++i) {
        const int k = kind(bench.random_);
        const int region = i % 8;
        if (k < 70) {
            bench.push("a push");
            ++counts[0];
        } else if (k < 80) {
            bench.stepOut(region);
            ++counts[1];
        } else if (k < 90) {
            bench.relock(region);
            ++counts[2];
        } else {
            bench.switchWindows();
            ++counts[3];
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bench.ctl.run({"release"});
    program->kill(SIGTERM);
    std::printf(
        "GNOME Shell, %d mixed moves: %d pushes, %d Super steps out, %d locks begun outside, %d Alt+Tab\n",
        moves, counts[0], counts[1], counts[2], counts[3]);
    std::printf("escapes: %d\npointer outside while confining: %d\n", bench.escapes, bench.outside);
    std::printf("Alt+Tab that switched nothing: %d; the lock not on the new window within 2 s: %d\n",
                bench.unswitched, bench.notFollowed);
    std::printf("unreadable: %d\n%.1f s\n", bench.unread, seconds);
    std::printf("reproduce: build/bench/bench_gnome_confinement --moves %d --seed %u\n", moves, seed);
    return 0;
}
