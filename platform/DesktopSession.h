#pragma once

// One desktop the program runs on (an X11 session, sway, GNOME Shell or KDE Plasma through
// Halterby's shell interface, or none at all), opened once at start. A session owns its
// connection and every port made from it, and hands the ports out; what a desktop cannot do it
// leaves out, and the program stands in for it with a port that answers "nothing". When the
// desktop goes away (its connection breaks), the session says so once through onLost.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/DisplaySource.h"
#include "platform/EventTap.h"
#include "platform/FrontmostApplicationSource.h"
#include "platform/HotkeyRegistrar.h"
#include "platform/KeyboardLayout.h"
#include "platform/MainQueue.h"
#include "platform/NotificationDispatcher.h"
#include "platform/OverlayWindows.h"
#include "platform/RegionPickerDesktop.h"
#include "platform/ScreenSource.h"
#include "platform/ShellRegionPicker.h"
#include "platform/SystemPermissions.h"
#include "platform/WindowCapture.h"
#include "platform/WindowListSource.h"

namespace halterby {

class Log;

/// What every session is opened with: the program's loop, log and notification centres, and
/// what the desktop answers outside the program where it can.
struct SessionServices {
    MainQueue& queue;
    const Log& log;
    /// Where the session posts the front application changing.
    NotificationDispatcher& workspace;
    /// Where the session posts the screen saver starting and stopping.
    NotificationDispatcher& systemWide;
    /// The hotkey identifier of the panic key: a desktop that can answers it even while the
    /// program's loop does not run.
    std::uint32_t panicHotkeyId = 0;
    /// This program, which a desktop with a pointer watchdog starts again as that watchdog.
    std::string watchdogProgram = "/proc/self/exe";
};

/// The ports a session serves; null where it serves none.
struct SessionPorts {
    WindowListSource* windows = nullptr;
    DisplaySource* displays = nullptr;
    ScreenSource* screens = nullptr;
    FrontmostApplicationSource* frontmost = nullptr;
    SystemPermissions* permissions = nullptr;
    EventTap* eventTap = nullptr;
    HotkeyRegistrar* hotkeys = nullptr;
    const KeyboardLayout* keyboard = nullptr;
    WindowCapture* capture = nullptr;
};

class DesktopSession {
public:
    DesktopSession() = default;
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;
    virtual ~DesktopSession() = default;

    [[nodiscard]] virtual SessionPorts ports() = 0;
    /// The overlays' windows; null where the desktop cannot show them.
    [[nodiscard]] virtual OverlayWindows* overlayWindows() { return nullptr; }
    /// The screens the overlays are placed on; null for the session's own screens.
    [[nodiscard]] virtual const ScreenSource* overlayScreens() const { return nullptr; }
    /// Why the border and the dimming cannot be shown here, for the user; nullopt where they can.
    [[nodiscard]] virtual std::optional<std::string> overlaysUnavailableReason() = 0;
    /// The region picker's desktop picture and keyboard; null where the desktop offers neither.
    [[nodiscard]] virtual RegionPickerDesktop* regionPickerDesktop() { return nullptr; }
    /// The compositor's own region picker; null where it has none.
    [[nodiscard]] virtual ShellRegionPicker* shellRegionPicker() { return nullptr; }
    /// True where everything goes through the user's session bus, so that losing the bus ends
    /// the session.
    [[nodiscard]] virtual bool livesOnSessionBus() const { return false; }

    /// Called when the desktop goes away (once for each of its connections that breaks).
    std::function<void()> onLost;

protected:
    void lost() {
        if (onLost) onLost();
    }
};

}  // namespace halterby
