#pragma once

// The window server's list of windows, front to back, as records of what each window says of
// itself. A backend passes on what it read without judging it: which windows a user may lock
// onto is for the window service to decide.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/GeometryTypes.h"
#include "platform/Registration.h"

namespace halterby {

/// What a window is for, as the window manager is told (EWMH _NET_WM_WINDOW_TYPE).
enum class WindowKind {
    normal,        // an application's own window, and any window that names no kind
    dialog,        // a dialog box
    utility,       // a palette or toolbox kept beside the main window
    toolbar,       // a toolbar torn off its window
    splash,        // shown while an application starts
    desktop,       // the desktop itself, behind every other window
    dock,          // a panel, dock or taskbar
    menu,          // a pull-down, pop-up or torn-off menu, or a combo box's list
    tooltip,       // a tooltip
    notification,  // a notification bubble
    dragIcon,      // what follows the pointer while dragging
};

/// One listed window. Whatever the window does not tell is absent.
struct WindowRecord {
    std::uint32_t id = 0;                        // the window's number
    std::optional<std::string> title;            // as the client set it: any bytes, any length
    std::optional<std::string> applicationName;  // the name a user knows the application by
    std::optional<std::int32_t> processId;       // the process that made the window
    /// The application it belongs to: its process's application ID, or for a window whose
    /// process is unknown, the one the window itself names.
    std::optional<std::string> applicationId;
    std::optional<Rect> bounds;  // global space; the part of the window a user sees
    WindowKind kind = WindowKind::normal;
    bool isFullscreen = false;
    bool isKeptAbove = false;  // kept above ordinary windows
    bool isOnScreen = false;   // shown, on the current desktop
    friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

class WindowListSource {
public:
    virtual ~WindowListSource() = default;

    /// Every window, on screen or not, front to back; nullopt when the window server gives no
    /// list.
    [[nodiscard]] virtual std::optional<std::vector<WindowRecord>> listWindows() = 0;
    /// The first window, front to back, that `accept` takes; nullopt when none does or the
    /// window server gives no list. A backend that keeps its listing answers from it, with no
    /// copy of the list: the focus poll asks this of a list that mostly has not changed.
    [[nodiscard]] virtual std::optional<WindowRecord> firstWindow(
        const std::function<bool(const WindowRecord&)>& accept) {
        auto list = listWindows();
        if (!list) return std::nullopt;
        const auto found = std::find_if(list->begin(), list->end(), accept);
        if (found == list->end()) return std::nullopt;
        return std::move(*found);
    }
    /// The one window as it is now, read afresh; nullopt when it is gone or there is no window
    /// server to ask.
    [[nodiscard]] virtual std::optional<WindowRecord> readWindow(std::uint32_t id) = 0;
    /// Where the one window is now (global space, as `bounds`), read afresh or, where the
    /// window server's reports of its moves are followed, as they last told; nullopt when it is
    /// gone. Reads no more than the place, for following a window as it moves.
    [[nodiscard]] virtual std::optional<Rect> readPlace(std::uint32_t id) {
        const auto window = readWindow(id);
        return window ? window->bounds : std::nullopt;
    }
    /// This program's own process id.
    [[nodiscard]] virtual std::int32_t ownProcessId() = 0;
    /// Calls `onChange` when windows may have been moved, resized, shown or hidden, as the
    /// window server tells it; a burst of changes may come as many calls, and a call may concern
    /// no window the caller cares about. An empty registration where the server tells nothing:
    /// places are then only known when asked for.
    [[nodiscard]] virtual Registration watchPlaces(std::function<void()> onChange) {
        (void)onChange;
        return {};
    }
};

}  // namespace halterby
