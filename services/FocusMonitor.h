#pragma once

// Keeps three facts up to date: the frontmost application's process id and bundle identifier,
// and the front window. It learns of changes from the workspace's activation notifications and
// from a half-second poll, and calls `onChange` once per refresh that found a difference. Where
// the window manager announces every change of the active window (X11's _NET_ACTIVE_WINDOW),
// the notifications follow the focus at once and the poll is a safety net for what they do not
// tell (a window raised without being activated), once a second: a program that sits locked
// all day then wakes once a second for it and the other slow checks together.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/Observable.h"
#include "platform/FrontmostApplicationSource.h"
#include "platform/LifetimeToken.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "services/WindowService.h"

namespace halterby {

class FocusMonitor {
public:
    static constexpr Seconds pollInterval{0.5};
    /// The poll's interval where the application source announces changes.
    static constexpr Seconds safetyPollInterval{1.0};

    /// Starts stopped, with every fact absent and no callback.
    FocusMonitor(const WindowService& windowService, FrontmostApplicationSource& applications,
                 NotificationCenter& workspace, MainQueue& queue)
        : windowService_(windowService), applications_(applications), workspace_(workspace), queue_(queue) {}
    FocusMonitor(const FocusMonitor&) = delete;
    FocusMonitor& operator=(const FocusMonitor&) = delete;

    /// Begins monitoring, replacing any earlier registrations and timer, and refreshes at once
    /// (so `onChange` normally runs before it returns).
    void start();
    /// Ends monitoring; the facts keep their last values.
    void stop();
    /// Re-reads the three facts; calls `onChange` once if any of them changed.
    void refresh();

    [[nodiscard]] bool isRunning() const { return timer_.isSet(); }

    Observable<std::optional<std::int32_t>> frontmostPID;
    Observable<std::optional<std::string>> frontmostBundleID;
    Observable<std::optional<std::uint32_t>> frontmostWindowID;
    /// The front window as last read (names and title), for telling the user which it is.
    [[nodiscard]] const std::optional<WindowInfo>& frontmostWindow() const { return frontmostWindow_; }
    std::function<void()> onChange;

private:
    /// Runs `refresh()` on a later turn of the main loop, unless the monitor is gone by then.
    void scheduleRefresh();

    const WindowService& windowService_;
    FrontmostApplicationSource& applications_;
    NotificationCenter& workspace_;
    MainQueue& queue_;
    std::vector<Registration> observers_;
    WorkHandle timer_;
    std::optional<WindowInfo> frontmostWindow_;
    LifetimeToken lifetime_;
};

}  // namespace halterby
