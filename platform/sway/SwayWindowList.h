#pragma once

// The window list from sway's tree (get_tree): every view, front to back as far as sway tells
// (see parseTree), its content area in global space. The latest reading is answered from until
// a window, workspace or output event says something changed, or until it is a second old:
// sway tells of no resize, so a reading that finds a window's place changed also tells the
// place watchers.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/FrontmostApplicationSource.h"
#include "platform/LifetimeToken.h"
#include "platform/MainQueue.h"
#include "platform/NotificationDispatcher.h"
#include "platform/ObserverList.h"
#include "platform/WindowListSource.h"
#include "platform/common/FrontWindow.h"
#include "platform/sway/SwayConnection.h"
#include "platform/sway/SwayDisplays.h"
#include "platform/sway/SwayLayout.h"

namespace halterby::sway {

class SwayWindowList final : public WindowListSource {
public:
    static constexpr std::chrono::milliseconds defaultReadingLifetime{1000};

    SwayWindowList(SwayConnection& connection, SwayDisplays& displays, MainQueue& queue,
                   std::chrono::milliseconds readingLifetime = defaultReadingLifetime);
    SwayWindowList(const SwayWindowList&) = delete;
    SwayWindowList& operator=(const SwayWindowList&) = delete;

    /// Every view; nullopt when sway cannot be asked.
    [[nodiscard]] std::optional<std::vector<WindowRecord>> listWindows() override;
    /// The view read afresh; nullopt when it is gone.
    [[nodiscard]] std::optional<WindowRecord> readWindow(std::uint32_t id) override;
    [[nodiscard]] std::int32_t ownProcessId() override;
    /// Told after every window, workspace and output event, and when a reading finds a
    /// window's place changed.
    [[nodiscard]] Registration watchPlaces(std::function<void()> onChange) override;

    /// The focused view and the reading it is from; nullopt when sway cannot be asked.
    [[nodiscard]] const SwayTreeReading* reading(bool fresh = false);

private:
    void markStale();

    SwayConnection& connection_;
    SwayDisplays& displays_;
    MainQueue& queue_;
    std::chrono::milliseconds readingLifetime_;
    std::optional<SwayTreeReading> reading_;
    std::chrono::steady_clock::time_point readAt_;
    bool isStale_ = true;
    bool isNotifyPosted_ = false;
    ObserverList<> placeWatchers_;
    LifetimeToken lifetime_;
};

/// The front application is the one owning sway's focused view. Each focus change sway tells
/// of is announced at once in the workspace notification centre, as applicationDeactivated
/// (another process took the front, or nothing has it) and applicationActivated.
class SwayFrontmostApplication final : public FrontmostApplicationSource {
public:
    SwayFrontmostApplication(SwayConnection& connection, SwayWindowList& windows,
                             NotificationDispatcher& workspace);
    SwayFrontmostApplication(const SwayFrontmostApplication&) = delete;
    SwayFrontmostApplication& operator=(const SwayFrontmostApplication&) = delete;

    /// From the last focus change sway told of; read afresh while sway tells of none.
    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() override;

private:
    [[nodiscard]] FrontWindow readFront();
    void onFocusChanged();

    SwayConnection& connection_;
    SwayWindowList& windows_;
    NotificationDispatcher& workspace_;
    FrontWindow last_;
    LifetimeToken lifetime_;
};

}  // namespace halterby::sway
