#pragma once

// A headless GNOME Shell of the test's own, with Halterby's extension installed from the source
// tree and enabled, Xwayland for X clients, and input fed through mutter's remote desktop
// service. Everything it starts lives in one process group and one temporary directory (HOME,
// XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR), and goes when the session is dropped;
// HALTERBY_KEEP_GNOME_DIR keeps the directory with the logs.
//
// GNOME Shell needs a system bus for its login manager; a dummy one of the session's own
// stands in. Now and then GNOME Shell 43 hangs for good as it starts: it forks ibus-daemon
// with JavaScript run in the child, which can deadlock before the exec while the shell waits
// for it. That hang is recognised, said so on standard error, and the shell started once more.
// A session that failed to start, or that a failed test keeps, leaves its directory too, and
// says where.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/gnome/support/ShellBus.h"
#include "tests/support/Processes.h"

namespace halterby::gnometest {

using namespace std::chrono_literals;
using testproc::Child;
using testproc::tailOf;
using testproc::waitFor;

/// Where the session finds what it installs: the extension's directory and the helper scripts.
struct GnomeSources {
    std::filesystem::path extension;
    std::filesystem::path support;
};

class GnomeSession {
public:
    static constexpr const char* kUuid = "halterby@halterby.org";

    /// Starts the shell with one virtual monitor per entry of `monitors` ("WIDTHxHEIGHT", laid
    /// out left to right, the first primary) and waits until the extension answers Hello and the
    /// overview shown at start-up is closed. On failure nullptr, with `error` set and
    /// `unavailable` true when this machine cannot run GNOME Shell at all (rather than the
    /// extension failing). `enableExtension` false: installed but not switched on, and the
    /// wait is for the shell instead.
    static std::unique_ptr<GnomeSession> start(const GnomeSources& sources,
                                               const std::vector<std::string>& monitors, std::string& error,
                                               bool& unavailable, bool enableExtension = true) {
        for (int attempt = 1;; ++attempt) {
            auto session = std::unique_ptr<GnomeSession>(new GnomeSession());
            session->monitors_ = monitors;
            session->isExtensionEnabled_ = enableExtension;
            unavailable = false;
            bool hung = false;
            if (session->launch(sources, monitors, error, unavailable, hung)) return session;
            session->isKept_ = true;
            if (!hung || attempt == 2) return nullptr;
            std::fprintf(stderr, "GNOME Shell hung forking ibus-daemon as it started; starting it again\n");
        }
    }
    GnomeSession(const GnomeSession&) = delete;
    GnomeSession& operator=(const GnomeSession&) = delete;

    /// Ends the shell and its session bus, as a logout does; the clients go with them.
    void end() {
        children_.clear();
        if (group_ > 0) {
            // What the shell started (Xwayland, the bus's services) is in its process group, and
            // stays there when the shell has ended already. The group is named by the shell's
            // process ID as started (a reaped Child knows none), which is the group's own while
            // the unreaped shell or any member is left: a group without them may be someone else's.
            ::kill(-group_, SIGTERM);
            if (shell_) shell_->kill(SIGTERM);
            if (!waitFor([&] { return ::kill(-group_, 0) != 0; }, 3s)) ::kill(-group_, SIGKILL);
            group_ = -1;
        }
        shell_.reset();
    }
    ~GnomeSession() {
        end();
        systemBus_.reset();
        if (isKept_ || std::getenv("HALTERBY_KEEP_GNOME_DIR") != nullptr) {
            std::fprintf(stderr, "GNOME session kept in %s\n", dir_.c_str());
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
    /// Keeps the directory with the logs when the session goes, as for a failed test.
    void keep() { isKept_ = true; }
    [[nodiscard]] const std::string& busAddress() const { return busAddress_; }

    /// What a client needs to reach this shell: the Wayland socket, Xwayland and the session bus.
    [[nodiscard]] std::vector<std::string> environment() const {
        std::vector<std::string> env = {"WAYLAND_DISPLAY=" + std::string(kDisplay),
                                        "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                                        "HOME=" + (dir_ / "home").string(),
                                        "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                        "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                        "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
                                        "XDG_SESSION_TYPE=wayland"};
        if (x11_) {
            env.push_back("DISPLAY=" + x11_->display);
            env.push_back("XAUTHORITY=" + x11_->authority);
        } else {
            env.emplace_back("DISPLAY");
        }
        return env;
    }

    /// Xwayland's display, once it is up (the shell starts it with itself).
    std::optional<std::string> x11Display() {
        if (!x11_) waitFor([&] { return (x11_ = findXwayland()).has_value(); }, 10s);
        return x11_ ? std::optional(x11_->display) : std::nullopt;
    }

    /// Gives the monitors these scales (in the order they were started), laid out left to right
    /// with the first primary, and waits until the extension lists them so. GNOME Shell 43
    /// lays out in physical pixels: a monitor at scale 2 still spans its full mode, and relative
    /// motion on it goes twice as far.
    testing::AssertionResult setScales(const std::vector<double>& scales) {
        auto bus = ShellBus::connect(busAddress_);
        if (!bus) return testing::AssertionFailure() << "no bus";
        auto state = bus->callOn("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                 "org.gnome.Mutter.DisplayConfig", "GetCurrentState");
        std::uint32_t serial = 0;
        if (!state.read("u", &serial)) return testing::AssertionFailure() << "no display state";
        std::vector<std::string> connectors;
        std::vector<std::string> modes;
        std::vector<int> widths;
        for (std::size_t i = 0; i < monitors_.size(); ++i) {
            connectors.push_back("Meta-" + std::to_string(i));  // mutter names them so, in order
            modes.push_back(monitors_[i] + "@60.000");
            widths.push_back(std::stoi(monitors_[i]));
        }
        const auto applied =
            bus->callWith("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                          "org.gnome.Mutter.DisplayConfig", "ApplyMonitorsConfig", [&](sd_bus_message* m) {
                              int r = sd_bus_message_append(m, "uu", serial, 1U);  // 1: temporarily
                              if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(iiduba(ssa{sv}))");
                              int x = 0;
                              for (std::size_t i = 0; r >= 0 && i < connectors.size(); ++i) {
                                  r = sd_bus_message_append(m, "(iiduba(ssa{sv}))", x, 0, scales.at(i), 0U,
                                                            static_cast<int>(i == 0), 1,
                                                            connectors[i].c_str(), modes[i].c_str(), 0);
                                  x += widths[i];
                              }
                              if (r >= 0) r = sd_bus_message_close_container(m);
                              if (r >= 0) r = sd_bus_message_append(m, "a{sv}", 0);
                              return r;
                          });
        if (!applied.ok())
            return testing::AssertionFailure() << applied.errorName() << ": " << applied.errorMessage();
        const bool listed = waitFor([&] {
            const auto listedMonitors = bus->json("GetMonitors");
            if (!listedMonitors.is_array() || listedMonitors.size() != scales.size()) return false;
            for (const auto& m : listedMonitors) {
                const auto index = m.value("index", 0U);
                if (index >= scales.size() || m.value("scale", 0.0) != scales[index]) return false;
            }
            return true;
        });
        return listed
                   ? testing::AssertionSuccess()
                   : testing::AssertionFailure() << "monitors listed as " << bus->json("GetMonitors").dump();
    }

    /// Starts a client (Wayland, or X through Xwayland when it speaks X); kept until
    /// closeClients() or the end of the session.
    Child* client(const std::vector<std::string>& argv) {
        x11Display();
        children_.push_back(Child::spawn(argv, environment(), dir_ / "clients.log"));
        return children_.back().get();
    }
    void closeClients() { children_.clear(); }

private:
    static constexpr const char* kDisplay = "wayland-halterby";
    // What GNOME Shell logs once its start-up is complete.
    static constexpr const char* kStartedLine = "GNOME Shell started at ";

    // Run by dbus-run-session inside the new session bus, with the address file and the shell's
    // argv as arguments: the extension enabled before the shell reads its settings, then the bus
    // address told to the test.
    static constexpr const char* kWrapper =
        "if [ \"$HALTERBY_ENABLE_EXTENSION\" = 1 ]; then\n"
        "  gsettings set org.gnome.shell enabled-extensions \"['halterby@halterby.org']\" || exit 1\n"
        "fi\n"
        "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" > \"$1.new\" && mv \"$1.new\" \"$1\" || exit 1\n"
        "shift\n"
        "exec \"$@\"\n";

    struct X11 {
        std::string display;
        std::string authority;
    };

    GnomeSession() {
        char pattern[] = "/tmp/halterby-gnome-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }

    bool launch(const GnomeSources& sources, const std::vector<std::string>& monitors, std::string& error,
                bool& unavailable, bool& hung) {
        namespace fs = std::filesystem;
        // data/applications too: the shell watches it for desktop entries a test puts there later.
        for (const char* sub : {"home", "config", "data/applications", "runtime", "cache"})
            fs::create_directories(dir_ / sub);
        ::chmod((dir_ / "runtime").c_str(), 0700);
        // A copy, not a link: the interface description beside extension.js is a link in the tree.
        std::error_code copyError;
        fs::create_directories(dir_ / "data/gnome-shell/extensions", copyError);
        fs::copy(sources.extension, dir_ / "data/gnome-shell/extensions" / kUuid, fs::copy_options::recursive,
                 copyError);
        if (copyError) {
            error = "cannot install the extension: " + copyError.message();
            return false;
        }

        systemBus_ = Child::spawn({"dbus-daemon", "--session", "--nofork", "--print-address",
                                   "--address=unix:path=" + (dir_ / "system_bus_socket").string()},
                                  {}, dir_ / "system-bus.log", false, false, true);
        const auto systemAddress = systemBus_ ? systemBus_->readLine() : std::nullopt;
        if (!systemAddress) {
            unavailable = true;
            error = "dbus-daemon cannot start";
            return false;
        }

        std::vector<std::string> argv = {"dbus-run-session",
                                         "--",
                                         "sh",
                                         "-c",
                                         kWrapper,
                                         "sh",
                                         (dir_ / "bus-address").string(),
                                         "gnome-shell",
                                         "--headless",
                                         "--wayland",
                                         std::string("--wayland-display=") + kDisplay};
        for (const auto& monitor : monitors) {
            argv.emplace_back("--virtual-monitor");
            argv.push_back(monitor);
        }
        // Exported before dbus-run-session: the bus's services (dconf above all) take them too,
        // and must not write into the real home directory.
        shell_ = Child::spawn(
            argv,
            {"HOME=" + (dir_ / "home").string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
             "XDG_DATA_HOME=" + (dir_ / "data").string(), "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
             "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(), "DBUS_SYSTEM_BUS_ADDRESS=" + *systemAddress,
             std::string("HALTERBY_ENABLE_EXTENSION=") + (isExtensionEnabled_ ? "1" : "0"),
             "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
             "GNOME_SHELL_SESSION_MODE"},
            dir_ / "gnome-shell.log");
        if (!shell_) {
            unavailable = true;
            error = "cannot start dbus-run-session";
            return false;
        }
        group_ = shell_->pid();
        const auto log = dir_ / "gnome-shell.log";
        if (!waitFor([&] { return fs::exists(dir_ / "bus-address") || !shellRuns(); }, 20s) || !shellRuns()) {
            unavailable = true;
            error = "the session did not come up: " + tailOf(log);
            return false;
        }
        std::ifstream(dir_ / "bus-address") >> busAddress_;
        bus_ = ShellBus::connect(busAddress_);
        if (!bus_) {
            error = "cannot connect to the session bus " + busAddress_;
            return false;
        }

        // The shell is up when it owns its name; the extension when it answers.
        if (!waitFor([&] { return bus_->hasOwner("org.gnome.Shell") || !shellRuns(); }, 30s) ||
            !shellRuns()) {
            unavailable = true;
            error = "GNOME Shell did not start here: " + tailOf(log);
            return false;
        }
        // A blocked shell answers nothing; short calls keep the wait going.
        bus_->setCallTimeout(1s);
        std::optional<std::chrono::steady_clock::time_point> forkSeen;
        if (!waitFor(
                [&] {
                    if (!forkedShell())
                        forkSeen.reset();
                    else if (!forkSeen)
                        forkSeen = std::chrono::steady_clock::now();
                    hung = forkSeen && std::chrono::steady_clock::now() - *forkSeen > 3s;
                    const bool answers =
                        isExtensionEnabled_
                            ? bus_->call("Hello").ok()
                            : bus_->callOn("org.gnome.Shell", "/org/gnome/Shell",
                                           "org.gnome.Shell.Extensions", "GetExtensionInfo", "s", kUuid)
                                  .ok();
                    return hung || answers || !shellRuns();
                },
                20s) ||
            hung || !shellRuns()) {
            error = hung ? "GNOME Shell hung in a fork"
                         : "the extension does not answer Hello: " + tailOf(log, 4000);
            return false;
        }
        // Until its start-up is complete the shell filters out every key binding (the overview
        // key and accelerators taken by the extension too) and a cover swallows clicks: it says
        // so when it is done. GNOME Shell 48 finishes that later than the extension answers.
        if (!waitFor(
                [&] { return readFile(log).find(kStartedLine) != std::string::npos || !shell_->isRunning(); },
                20s) ||
            !shell_->isRunning()) {
            error = "GNOME Shell did not finish starting: " + tailOf(log, 4000);
            return false;
        }
        // The shell opens the overview at start; closed, windows take clicks and focus.
        waitFor([&] { return bus_->overviewActive() == true; }, 10s);
        if (!waitFor(
                [&] {
                    if (bus_->overviewActive() != false) bus_->setOverviewActive(false);
                    return bus_->overviewActive() == false;
                },
                10s)) {
            error = "the overview does not close";
            return false;
        }
        // Only for starting: a connection nobody reads would pile up the extension's signals.
        bus_.reset();
        return true;
    }

    // An ended shell is left unreaped until end(): a zombie keeps its process group's number
    // its own, for the members left behind to be ended by.
    [[nodiscard]] bool shellRuns() const {
        siginfo_t info{};
        return group_ > 0 &&
               ::waitid(P_PID, static_cast<id_t>(group_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    // A process of /proc may end while it is read, and the read then fails with ESRCH, which
    // the stream library throws: such a file reads as empty.
    static std::string readFile(const std::filesystem::path& file) {
        try {
            std::ifstream in(file);
            return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        } catch (const std::ios_base::failure&) {
            return {};
        }
    }

    // A gnome-shell of the session's process group besides the shell itself: a fork that has
    // not (yet) become the program it was forked for.
    [[nodiscard]] bool forkedShell() const {
        int shells = 0;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
            const std::string name = entry.path().filename();
            if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
            if (::getpgid(std::atoi(name.c_str())) != group_) continue;
            std::string comm = readFile(entry.path() / "comm");
            if (comm == "gnome-shell\n") ++shells;
        }
        return shells > 1;
    }

    // Xwayland is the shell's child; its display and cookie file are on its command line.
    [[nodiscard]] std::optional<X11> findXwayland() const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
            const auto cmdline = readFile(entry.path() / "cmdline");
            std::vector<std::string> args;
            for (std::size_t start = 0; start < cmdline.size();) {
                const auto end = cmdline.find('\0', start);
                args.push_back(cmdline.substr(start, end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
            if (args.empty() || std::filesystem::path(args[0]).filename() != "Xwayland") continue;
            X11 x11;
            bool ours = false;
            for (std::size_t i = 1; i < args.size(); ++i) {
                if (args[i].starts_with(':')) x11.display = args[i];
                if (args[i] == "-auth" && i + 1 < args.size()) {
                    x11.authority = args[i + 1];
                    ours = x11.authority.starts_with((dir_ / "runtime").string() + "/");
                }
            }
            if (ours && !x11.display.empty()) return x11;
        }
        return std::nullopt;
    }

    std::filesystem::path dir_;
    std::vector<std::string> monitors_;
    bool isExtensionEnabled_ = true;
    bool isKept_ = false;
    std::string busAddress_;
    std::optional<X11> x11_;
    std::unique_ptr<Child> systemBus_;
    std::unique_ptr<Child> shell_;
    pid_t group_ = -1;
    std::unique_ptr<ShellBus> bus_;
    std::vector<std::unique_ptr<Child>> children_;
};

/// Input fed to the shell as a remote desktop session would (remote-input.js): relative
/// pointer motion, buttons and keys by evdev code. Each call returns once mutter took the
/// event; it may be handled a moment later, so tests poll for its effect.
class RemoteInput {
public:
    static constexpr int kButtonLeft = 0x110;
    static constexpr int kKeyLeftCtrl = 29;
    static constexpr int kKeyLeftShift = 42;
    static constexpr int kKeyLeftAlt = 56;
    static constexpr int kKeyLeftMeta = 125;

    bool start(GnomeSession& session, const GnomeSources& sources) {
        child_ = Child::spawn({"gjs", (sources.support / "remote-input.js").string()}, session.environment(),
                              session.dir() / "remote-input.log", false, true, true);
        return child_ && child_->readLine() == "ready";
    }
    bool move(int dx, int dy) { return send("m " + std::to_string(dx) + " " + std::to_string(dy)); }
    /// Relative motion in fractions of a pixel, as a monitor at scale 2 needs for odd distances.
    bool moveBy(double dx, double dy) { return send("m " + std::to_string(dx) + " " + std::to_string(dy)); }
    bool button(int code, bool pressed) {
        return send("b " + std::to_string(code) + (pressed ? " 1" : " 0"));
    }
    bool key(int code, bool pressed) { return send("k " + std::to_string(code) + (pressed ? " 1" : " 0")); }
    bool click() { return button(kButtonLeft, true) && button(kButtonLeft, false); }
    /// Presses `keys` in order and lets them go in reverse, as a person types a combination.
    bool combination(const std::vector<int>& keys) {
        for (const int k : keys)
            if (!key(k, true)) return false;
        for (auto k = keys.rbegin(); k != keys.rend(); ++k)
            if (!key(*k, false)) return false;
        return true;
    }

private:
    bool send(const std::string& line) {
        return child_ && child_->writeLine(line) && child_->readLine() == "ok";
    }

    std::unique_ptr<Child> child_;
};

}  // namespace halterby::gnometest
