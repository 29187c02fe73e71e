#pragma once

// The front application is the one owning the window manager's active window
// (_NET_ACTIVE_WINDOW). Each change of that property is announced at once in the workspace
// notification centre: applicationDeactivated when the previous application lost the front,
// applicationActivated when an application (or another window of the same one) took it, or when
// the active window came to name another application (Steam marks a game's window once it is
// up, and a client may set its class late). Only the front's going to no window at all waits a
// moment to be announced: openbox, loaded, names no window active for a while between two
// windows.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/FrontmostApplicationSource.h"
#include "platform/LifetimeToken.h"
#include "platform/NotificationDispatcher.h"

class QTimer;

namespace halterby::x11 {

class X11Connection;
class X11WindowList;

class X11FrontmostApplication final : public FrontmostApplicationSource {
public:
    /// Watches the root window's properties through `connection`'s event handlers (adding to
    /// whatever this connection already selects there) and posts into `workspace`. `windows`
    /// must use the same connection.
    X11FrontmostApplication(X11Connection& connection, X11WindowList& windows,
                            NotificationDispatcher& workspace);
    X11FrontmostApplication(const X11FrontmostApplication&) = delete;
    X11FrontmostApplication& operator=(const X11FrontmostApplication&) = delete;
    ~X11FrontmostApplication() override;

    /// The process and application ID of the active window, read afresh; nullopt when no
    /// window is active or the active one names no process.
    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() override;

    /// Whether the root's property changes reach this object (false when the selection failed).
    [[nodiscard]] bool isWatching() const { return isWatching_; }
    [[nodiscard]] bool announcesChanges() const override { return isWatching_; }

    /// How long no window at all must stay active before the front application is announced
    /// as gone.
    static constexpr std::chrono::milliseconds settleTime{150};

private:
    struct Front {
        std::optional<std::uint32_t> window;
        std::optional<std::int32_t> pid;
        std::optional<RunningApplication> application;
    };

    [[nodiscard]] Front readFront();
    /// Completes the first reading, whose application is told only once someone needs it.
    void readPendingApplication();
    void onActiveWindowChanged();
    /// Announces what `now` changed from the last reading, and keeps it.
    void take(const Front& now);

    X11Connection& connection_;
    X11WindowList& windows_;
    NotificationDispatcher& workspace_;
    Front last_;
    // Telling a window's application reads the desktop entries, which starting has no need
    // of: the first reading takes only the window, the rest follows when first asked for.
    bool isApplicationPending_ = false;
    bool isWatching_ = false;
    std::uint32_t activeWindowAtom_ = 0;
    // The active window's properties that tell its application.
    std::array<std::uint32_t, 5> identityAtoms_{};
    bool isChanged_ = false;          // the active window changed in the run of events under way
    std::unique_ptr<QTimer> settle_;  // running while no window has been active for less than settleTime
    LifetimeToken lifetime_;
};

}  // namespace halterby::x11
