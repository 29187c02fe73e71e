#pragma once

// The front window of a compositor that tells of focus changes (sway, GNOME Shell): which window
// has the focus and the application owning it, and what a change of it announces.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/FrontmostApplicationSource.h"
#include "platform/NotificationDispatcher.h"
#include "platform/WindowListSource.h"

namespace halterby {

struct FrontWindow {
    std::optional<std::uint32_t> window;
    std::optional<RunningApplication> application;
};

/// The focused window of a listing and its application.
[[nodiscard]] inline FrontWindow frontOf(const std::vector<WindowRecord>& windows,
                                         std::optional<std::uint32_t> focused) {
    FrontWindow front;
    if (!focused) return front;
    front.window = focused;
    for (const auto& window : windows) {
        if (window.id == *focused)
            front.application = RunningApplication{window.processId.value_or(0), window.applicationId};
    }
    return front;
}

/// Announces a focus change at once in the workspace notification centre, as
/// applicationDeactivated (another process took the front, or nothing has it) and
/// applicationActivated; nothing when the same window kept the focus.
inline void announceFrontChange(const FrontWindow& previous, const FrontWindow& next,
                                NotificationDispatcher& workspace) {
    if (next.window == previous.window) return;
    const auto pidOf = [](const FrontWindow& f) {
        return f.application ? f.application->processIdentifier : 0;
    };
    const bool isOtherApplication = pidOf(next) != pidOf(previous) || pidOf(next) == 0;
    if (previous.window && isOtherApplication) workspace.post(SystemEvent::applicationDeactivated);
    if (next.window) workspace.post(SystemEvent::applicationActivated);
}

}  // namespace halterby
