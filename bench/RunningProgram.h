#pragma once

// The real program under a benchmark's control: started with its log on a pseudo-terminal (so
// that its lines are echoed whether or not a journal runs), its CPU time and memory read from
// /proc, and the pointer pushed about to see where it is held.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

#include "model/Settings.h"
#include "platform/GeometryTypes.h"
#include "tests/x11/support/XSession.h"

namespace halterby::bench {

using Clock = std::chrono::steady_clock;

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
inline std::optional<double> cpuSeconds(pid_t pid) {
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

/// What a program loaded with the counting library (bench/XcbCounter.cpp) asked of its X
/// servers so far: requests sent, replies waited for, waits that were round trips, and checked
/// requests whose outcome was waited for.
struct XcbCounts {
    std::uint64_t requests = 0;
    std::uint64_t replies = 0;
    std::uint64_t roundTrips = 0;
    std::uint64_t checks = 0;

    friend XcbCounts operator-(const XcbCounts& a, const XcbCounts& b) {
        return {a.requests - b.requests, a.replies - b.replies, a.roundTrips - b.roundTrips,
                a.checks - b.checks};
    }
};

/// Loads the counting library into the programs started from here on, counting into `file`;
/// false when the library was not built.
inline bool countXcbInto(const std::filesystem::path& file) {
#ifdef HALTERBY_XCB_COUNTER
    std::filesystem::remove(file);
    ::setenv("LD_PRELOAD", HALTERBY_XCB_COUNTER, 1);
    ::setenv("HALTERBY_XCB_COUNTS", file.c_str(), 1);
    return true;
#else
    (void)file;
    return false;
#endif
}

/// Stops loading the counting library into programs started from here on.
inline void stopCountingXcb() {
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("HALTERBY_XCB_COUNTS");
}

/// The counts in `file` now; zeros before the program's first request.
inline XcbCounts readXcbCounts(const std::filesystem::path& file) {
    std::uint64_t values[4] = {};
    if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
        (void)std::fread(values, sizeof values, 1, in);
        std::fclose(in);
    }
    return {values[0], values[1], values[2], values[3]};
}

/// The main loop's turns in a program loaded with the timing library (bench/LoopTurnProbe.cpp),
/// read while it runs.
class LoopTurns {
public:
    LoopTurns(const LoopTurns&) = delete;
    LoopTurns& operator=(const LoopTurns&) = delete;
    ~LoopTurns() {
        if (shared_ != nullptr) ::munmap(shared_, sizeof(Shared));
    }

    /// Loads the timing library into the programs started from here on (beside whatever else
    /// is preloaded), timing into `file`; its readings are ready once the program started.
    explicit LoopTurns(std::filesystem::path file) : file_(std::move(file)) {
#ifdef HALTERBY_LOOP_TURN_PROBE
        std::filesystem::remove(file_);
        const char* preloaded = std::getenv("LD_PRELOAD");
        std::string preload = HALTERBY_LOOP_TURN_PROBE;
        if (preloaded != nullptr && *preloaded != '\0') preload += std::string(":") + preloaded;
        ::setenv("LD_PRELOAD", preload.c_str(), 1);
        ::setenv("HALTERBY_LOOP_TURNS", file_.c_str(), 1);
#endif
    }

    /// Whether the program's turns are being timed.
    bool isReady() {
        return shared() != nullptr;
    }

    /// Forgets the turns so far: the longest counts from here on.
    void restart() {
        if (Shared* s = shared()) {
            s->longestNs = 0;
            s->turns = 0;
            for (auto& count : s->longTurns) count = 0;
        }
    }

    /// The longest turn since the last restart, the turn under way included, in milliseconds.
    double longestMs() {
        Shared* s = shared();
        if (s == nullptr) return -1;
        std::uint64_t longest = s->longestNs;
        if (const std::uint64_t since = s->busySinceNs; since != 0) {
            timespec t{};
            ::clock_gettime(CLOCK_MONOTONIC, &t);
            const std::uint64_t now = std::uint64_t(t.tv_sec) * 1000000000U + std::uint64_t(t.tv_nsec);
            if (now > since) longest = std::max(longest, now - since);
        }
        return double(longest) / 1e6;
    }

    /// The turns since the last restart.
    [[nodiscard]] std::uint64_t turns() {
        Shared* s = shared();
        return s != nullptr ? std::uint64_t(s->turns) : 0;
    }

    /// The turns since the last restart that took at least 10 (0), 20 (1) or 40 ms (2).
    [[nodiscard]] std::uint64_t turnsOfAtLeast(int step) {
        Shared* s = shared();
        return s != nullptr ? std::uint64_t(s->longTurns[step]) : 0;
    }

private:
    // As the library lays it out.
    struct Shared {
        std::atomic<std::uint64_t> longestNs;
        std::atomic<std::uint64_t> turns;
        std::atomic<std::uint64_t> busySinceNs;
        std::atomic<std::uint64_t> longTurns[3];
    };

    Shared* shared() {
        if (shared_ != nullptr) return shared_;
        const int fd = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(sizeof(Shared))) {
            void* at = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (at != MAP_FAILED) shared_ = static_cast<Shared*>(at);
        }
        ::close(fd);
        return shared_;
    }

    std::filesystem::path file_;
    Shared* shared_ = nullptr;
};

/// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM").
inline long statusKiB(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) == 0) return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
    return -1;
}

inline bool contains(const Rect& r, Point p) {
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

/// True when pushes from the middle of `area` in every direction leave the pointer inside.
inline bool heldIn(xtest::XSession& session, const Rect& area) {
    session.warpTo({area.x + area.width / 2, area.y + area.height / 2});
    for (const auto& [dx, dy] : {std::pair{3000, 0}, {0, 3000}, {-3000, 0}, {0, -3000}}) {
        session.moveBy(dx, dy);
        if (!contains(area, session.pointer())) return false;
    }
    return true;
}

/// A system tray for the program's icon, as on a desktop with a panel; and no session bus, so
/// that nothing is shared with another session's programs.
inline void startTray(xtest::XSession& session) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    session.spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                   "--heighttype", "pixel", "--height", "32", "--SetDockType", "true", "--transparent",
                   "false"});
}

/// A private X session (Xvfb and a window manager, openbox unless told) made the process's own,
/// with a tray; nullptr, with the reason printed, when it cannot start.
inline std::unique_ptr<xtest::XSession> startSession(
    xtest::WindowManager windowManager = xtest::WindowManager::openbox) {
    xtest::XSession::StartError error;
    xtest::XSession::Options options;
    options.windowManager = windowManager;
    auto session = xtest::XSession::start(options, error);
    if (!session) {
        std::fprintf(stderr, "cannot start the X session: %s\n", error.message.c_str());
        return nullptr;
    }
    session->exportEnvironment();
    startTray(*session);
    return session;
}

/// Marks a bare test window as this process's, of a made-up application, as a real
/// application's window says whose it is.
inline void markOwned(xtest::XSession& session, xcb_window_t id) {
    const auto pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(session.connection(), XCB_PROP_MODE_REPLACE, id, session.atom("_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    const char wmClass[] = "footprint\0Footprint";
    xcb_change_property(session.connection(), XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                        8, sizeof wmClass, wmClass);
}

/// Stores the settings the program finds at its next start in the session.
inline void writeSettings(xtest::XSession& session, const Settings& settings) {
    const auto path = session.tempDir() / "config" / "halterby" / "Halterby.Settings.v1.json";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << *encodeSettings(settings);
}

/// Activates the window and presses the toggle hotkey until the pointer is held in it (the
/// first presses may come before the hotkey is registered); false after five seconds.
inline bool lockWithHotkey(xtest::XSession& session, Program& program,
                           const xtest::XSession::ClientWindow& window) {
    session.run({"xdotool", "windowactivate", "--sync", std::to_string(window.id)});
    for (int attempt = 0; attempt < 50; ++attempt) {
        session.run({"xdotool", "key", "ctrl+alt+l"});
        program.drainFor(std::chrono::milliseconds(100));
        if (heldIn(session, window.area)) return true;
    }
    return false;
}

}  // namespace halterby::bench
