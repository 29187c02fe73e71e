#pragma once

// The program's outer shell: creates the one AppState, starts it when the event loop runs,
// answers a second launch, and shuts down in order so that nothing is lost on the way out.

#include <functional>

#include "core/AppState.h"

namespace halterby::app {

class AppDelegate {
public:
    explicit AppDelegate(const AppPorts& ports)
        : appState(ports), appNotifications_(ports.appNotifications), log_(ports.log), tap_(ports.eventTap) {}
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    /// bootstrap(), then the windows' wiring, then answering "open main window" and the two
    /// picker requests.
    void applicationDidFinishLaunching();
    /// Halterby was launched again (or its icon clicked): asks for the main window when none is
    /// visible. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    /// Shuts the state down (AppState::shutdown: the cursor released, the tap removed, the
    /// monitors stopped, the hotkeys let go, a pending settings save written at once). Runs only
    /// once, however often called.
    void applicationWillTerminate();
    /// The session's display went away and the process is ending from inside exit(), where the
    /// windows and what they draw with are already half torn down, so nothing that someone
    /// watching the state would redraw may run: lets the pointer go at the tap and writes a
    /// pending settings save, telling no one. Does nothing once a termination has run.
    void applicationWillTerminateWithTheSession();

    /// Answers the window picker request: shows the picker (onOpenWindowPicker).
    void openWindowPicker();
    /// Answers the region picker request: starts a pick (onStartRegionPicker).
    void startRegionPicker();

    /// Brings the main window up; the interface sets it. The request is logged either way.
    std::function<void()> onActivate;
    /// Show the window picker and start a region pick; the interface sets them.
    std::function<void()> onOpenWindowPicker;
    std::function<void()> onStartRegionPicker;
    /// Where the overlays and pickers hook in at launch, after bootstrap.
    std::function<void()> onLaunchWiring;

    AppState appState;

private:
    AppNotifications& appNotifications_;
    const Log& log_;
    EventTap& tap_;
    Registration openMainObserver_;
    Registration windowPickerObserver_;
    Registration regionPickerObserver_;
    bool hasTerminated_ = false;
};

}  // namespace halterby::app
