#pragma once

// A sway session: sway's IPC socket and every port made from it. sway keeps the keyboard to
// itself (no hotkeys: the user binds halterbyctl in sway's configuration) and draws nothing
// for other programs (no overlays).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/DesktopSession.h"
#include "platform/common/Log.h"
#include "platform/common/NamedKeyboardLayout.h"
#include "platform/sway/SwayConnection.h"
#include "platform/sway/SwayDisplays.h"
#include "platform/sway/SwayEventTap.h"
#include "platform/sway/SwayOwnWindows.h"
#include "platform/sway/SwayPermissions.h"
#include "platform/sway/SwayPointerNudge.h"
#include "platform/sway/SwayPointerWatchdog.h"
#include "platform/sway/SwayWindowList.h"

namespace halterby::sway {

class SwaySession final : public DesktopSession {
public:
    /// Connects to sway's socket at `socket`; null (logged) when sway does not answer there.
    /// `marker` as below.
    [[nodiscard]] static std::unique_ptr<SwaySession> open(const std::string& socket,
                                                           const SessionServices& services,
                                                           std::filesystem::path marker);
    /// Over a connection that has answered. `marker` is where a confinement in progress is noted
    /// (in the user's runtime directory; empty for none), so that a run killed meanwhile has the
    /// user's pointer mapping put back by the next.
    SwaySession(std::unique_ptr<SwayConnection> connection, const SessionServices& services,
                std::filesystem::path marker);
    ~SwaySession() override;

    [[nodiscard]] SessionPorts ports() override;
    [[nodiscard]] std::optional<std::string> overlaysUnavailableReason() override;

private:
    const Log& log_;
    // Outlives the ports made from it: the tap puts the user's pointer mapping back as it goes.
    std::unique_ptr<SwayConnection> sway_;
    SwayDisplays displays_;
    SwayWindowList windows_;
    SwayFrontmostApplication frontmost_;
    SwayPermissions permissions_;
    std::unique_ptr<SwayPointerNudge> nudge_;  // before the tap, which calls it
    // Before the tap, which tells it of the mapping until the tap is gone.
    std::unique_ptr<SwayPointerWatchdog> watchdog_;
    std::unique_ptr<SwayEventTap> tap_;
    std::unique_ptr<SwayOwnWindows> ownWindows_;
    // The layout's names stand in for an X server's keymap.
    NamedKeyboardLayout keyboard_;
};

}  // namespace halterby::sway
