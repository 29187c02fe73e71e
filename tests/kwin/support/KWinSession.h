#pragma once

// A headless KWin (Plasma 6's compositor) of the test's own, with Halterby's plugin loaded from
// the build tree, a private session bus, and KWin's fake input to move the pointer and press
// keys. Everything lives in one temporary directory and goes when the session is dropped;
// HALTERBY_KEEP_KWIN_DIR keeps the directory with the logs.
//
// kwin_wayland carries a file capability that a sandbox without it cannot exec, so the session
// runs a copy (cp drops the capability); the copy must keep the name kwin_wayland, or KWin does
// not find its own Qt platform plugin.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/gnome/support/ShellBus.h"
#include "tests/support/Processes.h"

namespace halterby::kwintest {

using namespace std::chrono_literals;
using gnometest::ShellBus;
using testproc::Child;
using testproc::tailOf;
using testproc::waitFor;

struct KWinSources {
    std::filesystem::path pluginDir;  // holds kwin/plugins/halterby.so
    std::filesystem::path fakeInput;  // the fake-input helper
};

/// KWin's configuration files for the session, by name ("kwinrulesrc"), read as KWin starts.
using KWinConfig = std::vector<std::pair<std::string, std::string>>;

class KWinSession {
public:
    /// Starts KWin with `outputs` virtual outputs of 1280x800 side by side and waits until the
    /// plugin answers Hello; with `xwayland`, also Xwayland for X clients (started when the first
    /// comes). On failure nullptr, with `error` set and `unavailable` true when this machine
    /// cannot run KWin at all.
    static std::unique_ptr<KWinSession> start(const KWinSources& sources, int outputs, std::string& error,
                                              bool& unavailable, bool xwayland = false,
                                              const KWinConfig& config = {}) {
        auto session = std::unique_ptr<KWinSession>(new KWinSession());
        if (!session->launch(sources, outputs, xwayland, config, error, unavailable)) return nullptr;
        return session;
    }
    KWinSession(const KWinSession&) = delete;
    KWinSession& operator=(const KWinSession&) = delete;
    ~KWinSession() {
        if (input_) input_->writeLine("q");
        clients_.clear();
        input_.reset();
        kwin_.reset();
        bus_.reset();
        if (std::getenv("HALTERBY_KEEP_KWIN_DIR") != nullptr) {
            std::fprintf(stderr, "KWin session kept in %s\n", dir_.c_str());
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    [[nodiscard]] const std::string& busAddress() const { return busAddress_; }
    /// A new connection to the session bus, listening to the plugin's signals.
    [[nodiscard]] std::unique_ptr<ShellBus> connect() const { return ShellBus::connect(busAddress_); }

    /// Relative motion, as a mouse makes it; returns once KWin has handled it.
    bool move(double dx, double dy) { return send("m " + std::to_string(dx) + " " + std::to_string(dy)); }
    /// Puts the pointer at (x, y) as a tablet or a touch screen does, in the desktop's space.
    bool moveAbsolute(double x, double y) { return send("a " + std::to_string(x) + " " + std::to_string(y)); }
    /// Presses or releases the key with evdev code `code`.
    bool key(unsigned code, bool pressed) {
        return send("k " + std::to_string(code) + (pressed ? " 1" : " 0"));
    }
    /// Presses and lets go each key in turn, all held together, then in the reverse order.
    bool combination(const std::vector<unsigned>& codes) {
        for (unsigned code : codes) {
            if (!key(code, true)) return false;
        }
        for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
            if (!key(*it, false)) return false;
        }
        return true;
    }
    static constexpr unsigned kLeftButton = 0x110;   // BTN_LEFT
    static constexpr unsigned kRightButton = 0x111;  // BTN_RIGHT
    /// Presses or releases the pointer's button `code`.
    bool button(unsigned code, bool pressed) {
        return send("b " + std::to_string(code) + (pressed ? " 1" : " 0"));
    }
    /// A left click where the pointer is.
    bool click() { return button(kLeftButton, true) && button(kLeftButton, false); }

    [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
    /// Xwayland's display (":1"), empty without Xwayland.
    [[nodiscard]] const std::string& xDisplay() const { return display_; }
    /// What a client of this session needs: its bus, its Wayland display and, with Xwayland,
    /// its X display.
    [[nodiscard]] std::vector<std::string> environment() const {
        std::vector<std::string> env{"DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
                                     "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                     "WAYLAND_DISPLAY=" + socket_,
                                     "HOME=" + (dir_ / "home").string(),
                                     "XDG_CONFIG_HOME=" + (dir_ / "home/.config").string(),
                                     "QT_QPA_PLATFORM"};
        env.push_back(display_.empty() ? std::string("DISPLAY") : "DISPLAY=" + display_);
        return env;
    }

    /// Starts a Wayland client of the session (foot, say); it goes with the session.
    Child* client(const std::vector<std::string>& argv) {
        clients_.push_back(Child::spawn(argv, environment(), dir_ / "clients.log"));
        return clients_.back().get();
    }
    [[nodiscard]] std::string log() const { return tailOf(dir_ / "kwin.log"); }

private:
    KWinSession() = default;

    bool send(const std::string& line) {
        if (!input_ || !input_->writeLine(line)) return false;
        const auto answer = input_->readLine();
        return answer && *answer == "ok";
    }

    bool launch(const KWinSources& sources, int outputs, bool xwayland, const KWinConfig& config,
                std::string& error, bool& unavailable) {
        unavailable = false;
        char pattern[] = "/tmp/halterby-kwin-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            error = "no temporary directory";
            return false;
        }
        dir_ = pattern;
        std::filesystem::create_directories(dir_ / "run");
        std::filesystem::create_directories(dir_ / "home/.config");
        std::filesystem::create_directories(dir_ / "nocap");
        ::chmod((dir_ / "run").c_str(), 0700);
        for (const auto& [name, text] : config) std::ofstream(dir_ / "home/.config" / name) << text;
        std::error_code copied;
        std::filesystem::copy_file("/usr/bin/kwin_wayland", dir_ / "nocap/kwin_wayland", copied);
        if (copied) {
            unavailable = true;
            error = "KWin is not installed (/usr/bin/kwin_wayland)";
            return false;
        }
        ::chmod((dir_ / "nocap/kwin_wayland").c_str(), 0755);

        const auto busSocket = dir_ / "bus";
        busAddress_ = "unix:path=" + busSocket.string();
        bus_ = Child::spawn({"dbus-daemon", "--session", "--nofork", "--address=" + busAddress_}, {},
                            dir_ / "bus.log");
        if (!bus_ || !waitFor([&] { return std::filesystem::exists(busSocket); }, 5s)) {
            unavailable = true;
            error = "no session bus: " + tailOf(dir_ / "bus.log");
            return false;
        }
        socket_ = "wl-halterby";
        auto env = environment();
        env.push_back("KWIN_WAYLAND_NO_PERMISSION_CHECKS=1");
        // The plugin's pictures of the desktop: this KWin composites without OpenGL, where it
        // takes no screenshots itself.
        env.push_back("HALTERBY_KWIN_PICTURE=1");
        env.push_back("QT_PLUGIN_PATH=" + sources.pluginDir.string());
        std::vector<std::string> argv{(dir_ / "nocap/kwin_wayland").string(),
                                      "--virtual",
                                      "--width",
                                      "1280",
                                      "--height",
                                      "800",
                                      "--output-count",
                                      std::to_string(outputs),
                                      "--socket",
                                      socket_,
                                      "--no-lockscreen",
                                      "--no-global-shortcuts",
                                      "--no-kactivities"};
        const auto displayFile = dir_ / "display";
        if (xwayland) {
            // KWin picks the X display and tells it only to what it starts itself; it runs its
            // one application argument as a command line of its own, hence a script. The script
            // ends at once: KWin does not end what it started when it goes.
            const auto tell = dir_ / "tell-display";
            std::ofstream(tell) << "#!/bin/sh\necho \"$DISPLAY\" >\"$0.new\" && exec mv \"$0.new\" "
                                << displayFile << "\n";
            ::chmod(tell.c_str(), 0755);
            argv.insert(argv.end(), {"--xwayland", tell.string()});
        }
        kwin_ = Child::spawn(argv, env, dir_ / "kwin.log");
        // The bus daemon makes its socket's file before it listens on it: a connection made in
        // between is refused, so the connection is tried again with every look.
        std::unique_ptr<ShellBus> bus;
        const bool answered = waitFor(
            [&] {
                if (!bus) bus = connect();
                return bus && bus->call("Hello").ok();
            },
            15s);
        if (!answered) {
            unavailable = kwin_ == nullptr || !kwin_->isRunning();
            error = "Halterby's KWin plugin did not answer: " + log();
            return false;
        }
        if (xwayland) {
            if (!waitFor([&] { return std::filesystem::exists(displayFile); }, 15s)) {
                error = "KWin never named its X display: " + log();
                return false;
            }
            std::ifstream(displayFile) >> display_;
        }
        input_ =
            Child::spawn({sources.fakeInput.string()}, environment(), dir_ / "input.log", false, true, true);
        const auto ready = input_ ? input_->readLine() : std::nullopt;
        if (!ready || *ready != "ready") {
            error = "no fake input: " + tailOf(dir_ / "input.log");
            return false;
        }
        return true;
    }

    std::filesystem::path dir_;
    std::string busAddress_;
    std::string socket_;
    std::string display_;
    std::unique_ptr<Child> bus_;
    std::unique_ptr<Child> kwin_;
    std::unique_ptr<Child> input_;
    std::vector<std::unique_ptr<Child>> clients_;
};

}  // namespace halterby::kwintest
