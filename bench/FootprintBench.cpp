// What the running program costs on a real X server (its own Xvfb + openbox + a system tray),
// three figures:
//  1. Start-up: the time from starting `halterby` to its last hotkey being registered (its
//     third "Registered" log line, read from a pseudo-terminal so that the lines are echoed
//     there whether or not a journal runs); several starts, median and slowest. Started as a
//     user starts it, so its main window is presented too.
//  2. Idle CPU while locked: started as at login (in the tray, the main window closed), the
//     lock is armed on a window with the toggle hotkey, nothing moves, and the program's own
//     CPU time (from /proc) is read over a quiet stretch.
//  3. Resident memory at the end of that stretch, and its peak since start.
// With `--overlays on` the border and the dimming are on while locked, as the settings allow.
// Run: build/bench/bench_footprint [--starts N] [--seconds S] [--windows N] [--overlays on|off]
//                                  [--binary PATH]
// (--binary measures another build of halterby, e.g. an earlier commit's, the same way).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include <QCoreApplication>

#include "model/Settings.h"
#include "tests/x11/support/XSession.h"

namespace {

using namespace std::chrono_literals;
using halterby::Point;
using halterby::Rect;
using halterby::xtest::XSession;
using Clock = std::chrono::steady_clock;

// The default toggle, pick-window and panic hotkeys each log one line when registered; the
// role is a private field, so the lines are counted.
const std::string kRegistered = "Registered ";
constexpr int kHotkeys = 3;

struct Settings {
    int starts = 7;
    double seconds = 60;
    int windows = 20;  // other windows open beside the locked one, as on a working desktop
    bool overlays = false;
    std::string binary = HALTERBY_BINARY;
};

/// The program under test, started with its log on a pseudo-terminal.
class Program {
public:
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program() { stop(); }

    explicit Program(std::string binary, std::vector<std::string> arguments = {})
        : binary_(std::move(binary)), arguments_(std::move(arguments)) {}

    bool start() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
        const std::string slave = ::ptsname(master_);
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0) ::_exit(127);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            std::vector<char*> argv{binary_.data()};
            for (std::string& argument : arguments_) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(binary_.c_str(), argv.data());
            ::_exit(127);
        }
        return true;
    }

    /// Reads the log until `count` lines hold `text`; false when `timeout` passes first.
    bool waitForLines(const std::string& text, int count, std::chrono::milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        while (occurrences(text) < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0 || !readLog(left)) return false;
        }
        return true;
    }

    /// Keeps the terminal drained (a full one would stop the program) for `duration`.
    void drainFor(std::chrono::milliseconds duration) {
        const auto end = Clock::now() + duration;
        for (auto left = duration; left.count() > 0;
             left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())) {
            if (!readLog(left)) std::this_thread::sleep_for(left);
        }
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] const std::string& log() const { return log_; }

private:
    [[nodiscard]] int occurrences(const std::string& text) const {
        int n = 0;
        for (auto at = log_.find(text); at != std::string::npos; at = log_.find(text, at + text.size())) ++n;
        return n;
    }

    bool readLog(std::chrono::milliseconds timeout) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return true;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;  // the program went away
        log_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    std::string binary_;
    std::vector<std::string> arguments_;
    pid_t pid_ = -1;
    int master_ = -1;
    std::string log_;
};

/// CPU time of a process, in seconds: the scheduler's nanosecond count summed over its
/// threads (the tick-based counts in /proc/<pid>/stat step by 10 ms, too coarse for an idle
/// program).
std::optional<double> cpuSeconds(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error) return std::nullopt;
    unsigned long long nanoseconds = 0;
    for (const auto& task : tasks) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long onCpu = 0;
        if (in >> onCpu) nanoseconds += onCpu;
    }
    return double(nanoseconds) / 1e9;
}

/// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM").
long statusKiB(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) == 0) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
    return -1;
}

bool contains(const Rect& r, Point p) {
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

/// True when pushes from the middle of `area` in every direction leave the pointer inside.
bool heldIn(XSession& session, const Rect& area) {
    session.warpTo({area.x + area.width / 2, area.y + area.height / 2});
    for (const auto& [dx, dy] : {std::pair{3000, 0}, {0, 3000}, {-3000, 0}, {0, -3000}}) {
        session.moveBy(dx, dy);
        if (!contains(area, session.pointer())) return false;
    }
    return true;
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
    XSession::StartError error;
    auto session = XSession::start({}, error);
    if (!session) {
        std::fprintf(stderr, "cannot start the X session: %s\n", error.message.c_str());
        return 1;
    }
    session->exportEnvironment();
    // The tray the program's icon goes to, as on a desktop with a panel.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    session->spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                    "--heighttype", "pixel", "--height", "32", "--SetDockType", "true", "--transparent",
                    "false"});

    // Windows of an application: the last one is locked onto, the others are the rest of a
    // desktop, which every look at the window list reads too.
    const auto owned = [&](xcb_window_t id) {
        const auto pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(session->connection(), XCB_PROP_MODE_REPLACE, id, session->atom("_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        const char wmClass[] = "footprint\0Footprint";
        xcb_change_property(session->connection(), XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS,
                            XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
    };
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

    std::vector<double> startMs;
    for (int i = 0; i < settings.starts; ++i) {
        Program program(settings.binary);
        const auto begin = Clock::now();
        if (!program.start() || !program.waitForLines(kRegistered, kHotkeys, 10s)) {
            std::fprintf(stderr, "halterby did not register its hotkeys; its log:\n%s\n",
                         program.log().c_str());
            return 1;
        }
        startMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    std::sort(startMs.begin(), startMs.end());
    std::printf(
        "Start-up to \"hotkeys registered\" over %d starts: median %.1f ms, slowest %.1f ms "
        "(target at most 250 ms)\n",
        settings.starts, startMs[startMs.size() / 2], startMs.back());

    if (settings.overlays) {
        halterby::Settings stored = halterby::Settings::defaults();
        stored.borderOverlayEnabled = true;
        stored.dimOverlayEnabled = true;
        const auto path = session->tempDir() / "config" / "halterby" / "Halterby.Settings.v1.json";
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << *halterby::encodeSettings(stored);
    }
    Program program(settings.binary, {"--autostart"});
    if (!program.start() || !program.waitForLines(kRegistered, kHotkeys, 10s)) {
        std::fprintf(stderr, "halterby did not start\n");
        return 1;
    }
    session->run({"xdotool", "windowactivate", "--sync", std::to_string(window.id)});
    bool locked = false;
    for (int attempt = 0; attempt < 50 && !locked; ++attempt) {
        session->run({"xdotool", "key", "ctrl+alt+l"});
        program.drainFor(100ms);
        locked = heldIn(*session, window.area);
    }
    if (!locked) {
        std::fprintf(stderr, "the toggle hotkey did not lock the pointer; log:\n%s\n", program.log().c_str());
        return 1;
    }
    // Let the lock's own start-up work (the border, the first listings) pass before measuring.
    program.drainFor(2s);
    const auto cpuBefore = cpuSeconds(program.pid());
    const auto wallBefore = Clock::now();
    program.drainFor(std::chrono::milliseconds(static_cast<long>(settings.seconds * 1000)));
    const auto cpuAfter = cpuSeconds(program.pid());
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    if (!cpuBefore || !cpuAfter) {
        std::fprintf(stderr, "the program's CPU time could not be read\n");
        return 1;
    }
    const bool stillLocked = heldIn(*session, window.area);
    std::printf(
        "Idle CPU while locked%s, main window closed, over %.0f s: %.3f %% of one core (%.0f ms of CPU; "
        "target at most %s %%)%s\n",
        settings.overlays ? " with border and dimming" : "", wall, 100.0 * (*cpuAfter - *cpuBefore) / wall,
        1000.0 * (*cpuAfter - *cpuBefore), settings.overlays ? "0.3" : "0.2",
        stillLocked ? "" : "  [the lock was lost meanwhile]");
    std::printf("Resident memory while locked: %ld KiB now, %ld KiB at the peak (target at most 60 MB)\n",
                statusKiB(program.pid(), "VmRSS"), statusKiB(program.pid(), "VmHWM"));
    return stillLocked ? 0 : 1;
}
