#pragma once

// A headless sway of the test's own: two 1280x800 outputs side by side, run as the
// unprivileged user 65534 (sway will not run as root) with its own runtime directory, and
// Wayland clients started in it. The pointer is read by moving a small floating probe window
// to it (`move position cursor`) and taking the probe's centre from the tree: sway's IPC has
// no query for the pointer. The probe stays inside an output, so readings within 50 px of a
// screen edge come out pulled inwards.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/GeometryTypes.h"
#include "platform/LogSink.h"
#include "platform/common/Log.h"
#include "platform/sway/SwayConnection.h"
#include "tests/support/Processes.h"

extern char** environ;

namespace halterby::swaytest {

using namespace std::chrono_literals;

using testproc::Child;
using testproc::tailOf;
using testproc::waitFor;

class StderrSink final : public LogSink {
public:
    void write(LogLevel, std::string_view, std::string_view category, std::string_view message) override {
        std::fprintf(stderr, "[sway ipc %.*s] %.*s\n", static_cast<int>(category.size()), category.data(),
                     static_cast<int>(message.size()), message.data());
    }
};

class SwaySession {
public:
    static constexpr const char* kProbe = "halterby-probe";

    /// Starts sway with `userConfig` appended to the session's own lines; nullptr with `error`
    /// set when sway does not come up.
    static std::unique_ptr<SwaySession> start(const std::string& userConfig, std::string& error) {
        auto session = std::unique_ptr<SwaySession>(new SwaySession());
        if (!session->launch(userConfig, error)) return nullptr;
        return session;
    }
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;
    ~SwaySession() {
        children_.clear();
        ipc_.reset();
        if (sway_) sway_->kill(SIGTERM);
        // HALTERBY_KEEP_SWAY_DIR keeps the logs of sway, its clients and the program.
        if (std::getenv("HALTERBY_KEEP_SWAY_DIR") != nullptr) return;
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
    [[nodiscard]] const std::string& socket() const { return socket_; }
    /// Ends sway, as a logout does; its clients go with it.
    void end() {
        ipc_.reset();
        if (sway_) sway_->kill(SIGTERM);
        sway_.reset();
    }
    [[nodiscard]] sway::SwayConnection& ipc() { return *ipc_; }
    /// What a program needs to find this sway.
    [[nodiscard]] std::vector<std::string> environment() const {
        return {"SWAYSOCK=" + socket_, "WAYLAND_DISPLAY=" + (runtime_ / display_).string(),
                "XDG_SESSION_TYPE=wayland"};
    }

    /// Starts a Wayland client as the unprivileged user; kept until the session ends.
    Child* client(const std::vector<std::string>& argv) {
        auto env = environment();
        env.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
        env.push_back("HOME=" + (dir_ / "home").string());
        children_.push_back(Child::spawn(argv, env, dir_ / "clients.log", true));
        return children_.back().get();
    }

    /// The content area of the window with this app_id, in layout coordinates.
    std::optional<Rect> contentOf(const std::string& appId) {
        const auto tree = ipc_->request(sway::MessageType::getTree);
        if (!tree) return std::nullopt;
        return findContent(*tree, appId);
    }
    bool waitForWindow(const std::string& appId, std::chrono::milliseconds timeout = 10s) {
        return waitFor([&] { return contentOf(appId).has_value(); }, timeout);
    }

    /// Floats the window with this app_id and gives its content area `place` (layout
    /// coordinates), focused if asked. A client that has just appeared may still answer its
    /// first configure with a size of its own, so this asks until the place holds.
    bool place(const std::string& appId, Rect place, bool focus = false) {
        char command[200];
        std::snprintf(
            command, sizeof command,
            "[app_id=%s] floating enable, border none, resize set %.0f %.0f, move position %.0f %.0f%s",
            appId.c_str(), place.width, place.height, place.x, place.y, focus ? ", focus" : "");
        // Held for three readings in a row: a late answer to an earlier configure undoes it.
        int heldFor = 0;
        return waitFor([&] {
            if (contentOf(appId) == place) return ++heldFor == 3;
            heldFor = 0;
            ipc_->runCommand(command);
            std::this_thread::sleep_for(50ms);
            return false;
        });
    }

    /// One window as sway's tree has it.
    struct View {
        std::int64_t id = 0;
        std::string title;
        bool isFloating = false;
        int fullscreenMode = 0;  // 0 none, 1 on its output, 2 over every output
        Rect rect;               // layout coordinates, borders and title bar included
        Rect geometry;           // the size the client last drew at (`geometry`)
    };
    /// The windows of process `pid`.
    std::vector<View> viewsOf(pid_t pid) {
        std::vector<View> views;
        if (const auto tree = ipc_->request(sway::MessageType::getTree)) collectViews(*tree, pid, views);
        return views;
    }
    /// The container id of the window with this app_id.
    std::optional<std::int64_t> idOf(const std::string& appId) {
        const auto tree = ipc_->request(sway::MessageType::getTree);
        const auto* node = tree ? find(*tree, appId) : nullptr;
        return node != nullptr ? sway::intField(*node, "id") : std::nullopt;
    }

    /// Opens the probe window; once, before the windows under test.
    bool openProbe() {
        client({"foot", "--app-id=" + std::string(kProbe), "sleep", "100000"});
        return waitForWindow(kProbe) && place(kProbe, {50, 50, 100, 100});
    }

    /// Where the pointer is, in layout pixels (rounded down).
    std::optional<Point> pointer() {
        if (!ipc_->runCommand(std::string("[app_id=") + kProbe + "] move position cursor"))
            return std::nullopt;
        const auto tree = ipc_->request(sway::MessageType::getTree);
        if (!tree) return std::nullopt;
        const auto rect = findRect(*tree, kProbe);
        if (!rect) return std::nullopt;
        return Point{rect->x + std::floor(rect->width / 2), rect->y + std::floor(rect->height / 2)};
    }

private:
    SwaySession() {
        char pattern[] = "/tmp/halterby-sway-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        runtime_ = dir_ / "runtime";
    }

    bool launch(const std::string& userConfig, std::string& error) {
        std::filesystem::create_directories(runtime_);
        std::filesystem::create_directories(dir_ / "home");
        ::chmod(dir_.c_str(), 0755);
        ::chmod(runtime_.c_str(), 0700);
        if (::chown(runtime_.c_str(), 65534, 65534) != 0 ||
            ::chown((dir_ / "home").c_str(), 65534, 65534) != 0) {
            error = "cannot hand the runtime directory to uid 65534";
            return false;
        }
        const auto config = dir_ / "sway.conf";
        std::ofstream(config) << "output HEADLESS-1 resolution 1280x800 position 0 0\n"
                                 "output HEADLESS-2 resolution 1280x800 position 1280 0\n"
                                 "focus_follows_mouse no\n"
                                 "default_border none\n"
                                 "default_floating_border none\n"
                              << userConfig;
        ::chmod(config.c_str(), 0644);
        display_ = "wayland-halterby";
        sway_ = Child::spawn({"sway", "-c", config.string()},
                             {"WLR_BACKENDS=headless", "WLR_HEADLESS_OUTPUTS=2", "WLR_LIBINPUT_NO_DEVICES=1",
                              "WLR_RENDERER=pixman", "XDG_RUNTIME_DIR=" + runtime_.string(),
                              "HOME=" + (dir_ / "home").string(), "WAYLAND_DISPLAY=", "DISPLAY="},
                             dir_ / "sway.log", true);
        if (!sway_) {
            error = "cannot start sway";
            return false;
        }
        const bool up = waitFor(
            [&] {
                for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
                    const std::string name = entry.path().filename();
                    if (name.starts_with("sway-ipc.")) socket_ = entry.path();
                    if (name.starts_with("wayland-") && !name.ends_with(".lock")) display_ = name;
                }
                if (socket_.empty()) return !sway_->isRunning();
                ipc_ = sway::SwayConnection::open(socket_, log_.main);
                return ipc_ && ipc_->request(sway::MessageType::getVersion).has_value();
            },
            10s);
        if (!up || !ipc_ || !sway_->isRunning()) {
            error = "sway did not come up: " + tailOf(dir_ / "sway.log");
            return false;
        }
        return true;
    }

    static std::optional<Rect> rectOf(const nlohmann::json& node, const char* key) {
        const auto& r = sway::member(node, key);
        const auto x = sway::intField(r, "x");
        const auto y = sway::intField(r, "y");
        const auto w = sway::intField(r, "width");
        const auto h = sway::intField(r, "height");
        if (!x || !y || !w || !h) return std::nullopt;
        return Rect{double(*x), double(*y), double(*w), double(*h)};
    }
    static const nlohmann::json* find(const nlohmann::json& node, const std::string& appId) {
        if (sway::stringField(node, "app_id") == appId) return &node;
        for (const char* key : {"nodes", "floating_nodes"}) {
            const auto& list = sway::member(node, key);
            if (!list.is_array()) continue;
            for (const auto& child : list) {
                if (const auto* found = find(child, appId)) return found;
            }
        }
        return nullptr;
    }
    static void collectViews(const nlohmann::json& node, pid_t pid, std::vector<View>& views) {
        if (sway::stringField(node, "shell") && sway::intField(node, "pid") == pid) {
            View view;
            view.id = sway::intField(node, "id").value_or(0);
            view.title = sway::stringField(node, "name").value_or("");
            view.isFloating = sway::stringField(node, "type") == "floating_con";
            view.fullscreenMode = static_cast<int>(sway::intField(node, "fullscreen_mode").value_or(0));
            view.rect = rectOf(node, "rect").value_or(Rect{});
            view.geometry = rectOf(node, "geometry").value_or(Rect{});
            views.push_back(view);
        }
        for (const char* key : {"nodes", "floating_nodes"}) {
            const auto& list = sway::member(node, key);
            if (!list.is_array()) continue;
            for (const auto& child : list) collectViews(child, pid, views);
        }
    }
    static std::optional<Rect> findRect(const nlohmann::json& tree, const std::string& appId) {
        const auto* node = find(tree, appId);
        return node != nullptr ? rectOf(*node, "rect") : std::nullopt;
    }
    static std::optional<Rect> findContent(const nlohmann::json& tree, const std::string& appId) {
        const auto* node = find(tree, appId);
        if (node == nullptr) return std::nullopt;
        const auto outer = rectOf(*node, "rect");
        const auto inner = rectOf(*node, "window_rect");
        if (!outer || !inner || inner->width <= 0) return std::nullopt;
        return Rect{outer->x + inner->x, outer->y + inner->y, inner->width, inner->height};
    }

    std::filesystem::path dir_;
    std::filesystem::path runtime_;
    std::string display_;
    std::string socket_;
    StderrSink sink_;
    Log log_{sink_};
    std::unique_ptr<Child> sway_;
    std::unique_ptr<sway::SwayConnection> ipc_;
    std::vector<std::unique_ptr<Child>> children_;
};

/// The persistent virtual pointer helper, started in `session`.
class VirtualPointer {
public:
    bool start(SwaySession& session, const std::string& binary) {
        auto env = session.environment();
        env.push_back("XDG_RUNTIME_DIR=" + (session.dir() / "runtime").string());
        // As the caller: the build tree may be where the unprivileged user cannot reach.
        child_ = Child::spawn({binary}, env, session.dir() / "virtual-pointer.log", false, true, true);
        return child_ && child_->readLine() == "ready";
    }
    /// Moves by (dx, dy) and returns once sway has handled it.
    bool move(double dx, double dy) {
        char line[64];
        std::snprintf(line, sizeof line, "m %.0f %.0f", dx, dy);
        return child_ && child_->writeLine(line) && child_->readLine() == "ok";
    }
    /// Presses or lets go of the left button and returns once sway has handled it.
    bool button(bool pressed) {
        return child_ && child_->writeLine(pressed ? "b 1" : "b 0") && child_->readLine() == "ok";
    }
    /// Moves to `to` (layout pixels) from `from`, where the pointer is.
    bool moveTo(Point from, Point to) { return move(to.x - from.x, to.y - from.y); }

private:
    std::unique_ptr<Child> child_;
};

/// Whether a pointer reading lies in the content area (whole pixels, edges included).
inline bool isInside(Point p, const Rect& area) {
    return p.x >= area.x && p.x <= area.x + area.width - 1 && p.y >= area.y &&
           p.y <= area.y + area.height - 1;
}

}  // namespace halterby::swaytest
