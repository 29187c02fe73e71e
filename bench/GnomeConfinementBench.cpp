// Escapes under GNOME Shell: the real program locks a window in its own headless GNOME Shell
// with Halterby's extension, then N random relative motions of up to 1500 px on each axis are
// sent through a remote desktop session, and after each one the pointer is read and counted as
// an escape when it lies outside the window's frame. The shell's barriers hold the motion, so
// the figure says whether they ever let a move through.
// Run: build/bench/bench_gnome_confinement [--moves N] [--seed S]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "tests/gnome/support/GnomeSession.h"
#include "tests/gnome/support/ShellBus.h"

using namespace halterby;
using namespace halterby::gnometest;

namespace {

int ctl(GnomeSession& session, const std::string& command) {
    auto child =
        Child::spawn({HALTERBY_CTL_BINARY, command}, {"DBUS_SESSION_BUS_ADDRESS=" + session.busAddress()},
                     session.dir() / "ctl.log");
    return child ? child->kill(0, 10s) : -1;
}

struct Frame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

bool inside(const PointerState& p, const Frame& f) {
    return p.x >= f.x && p.x < f.x + f.width && p.y >= f.y && p.y < f.y + f.height;
}

}  // namespace

int main(int argc, char** argv) {
    int moves = 2000;
    unsigned seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--moves") == 0) moves = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
    }
    const GnomeSources sources{HALTERBY_GNOME_EXTENSION_DIR, HALTERBY_GNOME_SUPPORT_DIR};
    std::string error;
    bool unavailable = false;
    auto session = GnomeSession::start(sources, {"1280x800"}, error, unavailable);
    if (!session) return std::fprintf(stderr, "bench_gnome_confinement: %s\n", error.c_str()), 1;
    RemoteInput input;
    if (!input.start(*session, sources)) return std::fprintf(stderr, "no remote desktop session\n"), 1;
    auto bus = ShellBus::connect(session->busAddress());
    if (!bus) return std::fprintf(stderr, "no session bus\n"), 1;

    auto env = session->environment();
    env.emplace_back("XDG_CURRENT_DESKTOP=GNOME");
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    auto program = Child::spawn({HALTERBY_BINARY}, env, session->dir() / "halterby.log");
    if (!waitFor([&] { return ctl(*session, "status") == 0; }, 20s))
        return std::fprintf(stderr, "the program never answered\n"), 1;

    session->client({"foot", "--title=halterby-target", "--window-size-pixels=480x300", "sleep", "100000"});
    std::uint64_t id = 0;
    Frame frame;
    // The window is listed where foot asked, then moved where the shell places it.
    const auto readFrame = [&] {
        for (const auto& w : bus->json("GetWindows")) {
            if (w.value("title", "") != "halterby-target") continue;
            id = w.value("id", std::uint64_t{0});
            frame = {w.value("x", 0), w.value("y", 0), w.value("width", 0), w.value("height", 0)};
            return frame.width > 0;
        }
        return false;
    };
    waitFor(readFrame, 20s);
    if (id == 0) return std::fprintf(stderr, "no target window\n"), 1;
    for (int settle = 0; settle < 20; ++settle) {
        const Frame before = frame;
        std::this_thread::sleep_for(300ms);
        readFrame();
        if (frame.x == before.x && frame.y == before.y && frame.width == before.width) break;
    }
    // Into the window and a click, so it has the focus; then the lock.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const auto p = bus->pointer();
        if (p) input.move(frame.x + frame.width / 2 - p->x, frame.y + frame.height / 2 - p->y);
    }
    input.click();
    if (!waitFor([&] { return bus->focusedWindow() == id; }, 5s))
        return std::fprintf(stderr, "the window did not take the focus\n"), 1;
    readFrame();
    ctl(*session, "lock");
    if (!waitFor([&] {
            input.move(1, 0);
            const auto p = bus->pointer();
            return p && inside(*p, frame);
        }))
        return std::fprintf(stderr, "the pointer was never held in the window\n"), 1;

    std::mt19937 random(seed);
    std::uniform_int_distribution<int> step(-1500, 1500);
    int escapes = 0;
    int unread = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < moves; ++i) {
        const auto before = bus->pointer();
        input.move(step(random), step(random));
        // The shell takes the motion before its input thread handles it: wait a moment for it to
        // land (a push into the edge it is already at lands nowhere new).
        waitFor(
            [&] {
                const auto now = bus->pointer();
                return now && before && (now->x != before->x || now->y != before->y);
            },
            20ms);
        const auto p = bus->pointer();
        if (!p)
            ++unread;
        else if (!inside(*p, frame))
            ++escapes;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lock follows its window; were the window moved or resized during the run, pushes held
    // in its new place would count as escapes from the old one.
    const Frame measuredAgainst = frame;
    readFrame();
    if (frame.x != measuredAgainst.x || frame.y != measuredAgainst.y ||
        frame.width != measuredAgainst.width || frame.height != measuredAgainst.height) {
        std::printf("the window moved during the run (now %dx%d at %d,%d): the figure below does not count\n",
                    frame.width, frame.height, frame.x, frame.y);
    }
    frame = measuredAgainst;
    ctl(*session, "release");
    program->kill(SIGTERM);
    std::printf("GNOME Shell barrier confinement, window %dx%d at %d,%d\n", frame.width, frame.height,
                frame.x, frame.y);
    std::printf("escapes: %d of %d random relative motions of up to 1500 px (%d unreadable), %.1f s\n",
                escapes, moves, unread, seconds);
    std::printf("reproduce: build/bench/bench_gnome_confinement --moves %d --seed %u\n", moves, seed);
    return 0;
}
