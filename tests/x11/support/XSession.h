#pragma once

// A private X session for tests and benchmarks: its own Xvfb on a display the server picks,
// a window manager of the caller's choice (openbox unless told otherwise) with a configuration
// that grabs none of the keys the tests press, a connection that plays the user (XTest input,
// pointer reads), and plain client windows. Everything it started is killed when it goes, and
// also if the process dies (the children get SIGKILL with their parent).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

#include "platform/GeometryTypes.h"

namespace halterby::xtest {

/// The window managers a session can run. Each runs headless with its stock configuration,
/// less whatever would stop at a first-run dialog or grab Ctrl+Alt+L, Ctrl+Alt+P,
/// Ctrl+Alt+Shift+Escape or Super.
enum class WindowManager {
    none,
    openbox,                   // click to focus
    openboxFocusFollowsMouse,  // focus follows the pointer, after openbox's stock delay
    i3,                        // tiles every window; its stock focus follows the pointer
    fluxbox,
    icewm,
    xfwm4,  // with its compositor, as it ships, so GTK windows draw shadows inside themselves
};

/// A short name for logs and test names: "openbox", "openbox_ffm", "i3", ...
[[nodiscard]] std::string_view nameOf(WindowManager windowManager);

class XSession {
public:
    struct Options {
        std::string screen = "1920x1080x24";
        WindowManager windowManager = WindowManager::openbox;
        /// More arguments for Xvfb, e.g. {"-extension", "Composite"} to go without one.
        std::vector<std::string> serverArguments = {};
    };

    /// Why a session did not start.
    struct StartError {
        bool isXvfbUnavailable = false;  // the X server itself could not be started
        std::string message;
    };

    /// Starts the session and returns it once its window manager shows windows; nullptr with
    /// `error` filled in when anything cannot start (a window manager not installed among them).
    static std::unique_ptr<XSession> start(const Options& options, StartError& error);
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession();

    [[nodiscard]] const std::string& display() const { return display_; }
    [[nodiscard]] xcb_connection_t* connection() const { return connection_; }
    [[nodiscard]] xcb_window_t root() const { return root_; }
    [[nodiscard]] const std::filesystem::path& tempDir() const { return tempDir_; }
    /// The X server's process, for reading its CPU time.
    [[nodiscard]] pid_t serverPid() const { return server_; }

    /// Maps a plain top-level window asking for this place and size, waits until it is
    /// shown, and gives its client area in root pixels (the window manager may move it).
    Rect createWindow(int x, int y, int width, int height);

    struct ClientWindow {
        xcb_window_t id = 0;
        Rect area;  // client area in root pixels once shown
    };
    /// As createWindow, giving the window too; `beforeMap` may set its properties first.
    ClientWindow openWindow(int x, int y, int width, int height,
                            const std::function<void(xcb_window_t)>& beforeMap = {});
    /// Interns an atom on the session's connection.
    xcb_atom_t atom(const std::string& name);

    /// Points this process's environment (and so every program started from it) at this
    /// session, with configuration in tempDir()/config, a private tempDir()/run and no session
    /// bus.
    void exportEnvironment() const;
    /// Starts a program with DISPLAY set to this session; it is killed when the session goes.
    pid_t spawn(const std::vector<std::string>& argv);
    /// Runs a program to its end (at most `timeout`); true when it exited with status 0.
    bool run(const std::vector<std::string>& argv,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Kills the X server now, to test a lost connection.
    void killServer();

    // Input through XTest; requests are sent, not waited for.
    void moveBy(int dx, int dy);
    void moveTo(int x, int y);
    /// Warps the pointer (crosses barriers, produces no input event).
    void warpTo(Point to);
    void key(std::uint8_t keycode, bool press);
    /// The first keycode that types `keysym` in the server's keymap, 0 for none.
    [[nodiscard]] std::uint8_t keycodeOf(std::uint32_t keysym);
    /// Presses the keys in order and lets them go in reverse; true when a global hotkey took the
    /// combination. A grabbed press holds the keyboard for the grabbing client until the keys go
    /// up, so a keyboard grab of ours in between is refused exactly when someone registered it.
    bool pressHotkey(std::initializer_list<std::uint32_t> keysyms);
    void button(std::uint8_t button, bool press);
    void flush();
    /// The pointer in root pixels (a round trip, so every earlier request has taken effect).
    [[nodiscard]] Point pointer();
    /// The screen's pixel at (x, y) in root pixels as 0xRRGGBB; with a compositor, what it
    /// composed. 0 when it cannot be read.
    [[nodiscard]] std::uint32_t pixelAt(int x, int y);

private:
    XSession() = default;
    bool launch(const Options& options, StartError& error);
    bool startWindowManager(WindowManager windowManager, StartError& error);
    /// A message bus of the session's own with nothing to activate; gives its address.
    std::string startBus();
    void stopChild(pid_t pid);

    std::filesystem::path tempDir_;
    pid_t server_ = -1;
    std::vector<pid_t> children_;
    std::string display_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

/// Runs the Qt event loop in short slices until `done` holds or `timeout` passes; gives
/// whether `done` held.
bool pumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
/// Runs the Qt event loop once without waiting.
void pumpOnce();

}  // namespace halterby::xtest
