#pragma once

// An X11 session: the display's connection and every port made from it. The tap, the hotkeys
// and the pointer's watchdog open connections of their own on the same display.

#include <memory>
#include <optional>
#include <string>

#include "platform/DesktopSession.h"
#include "platform/common/Log.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Displays.h"
#include "platform/x11/X11EventTap.h"
#include "platform/x11/X11FrontmostApplication.h"
#include "platform/x11/X11HotkeyRegistrar.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "platform/x11/X11OverlayWindows.h"
#include "platform/x11/X11Permissions.h"
#include "platform/x11/X11PointerWatchdog.h"
#include "platform/x11/X11RegionPickerDesktop.h"
#include "platform/x11/X11ScreenSaver.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/X11WindowCapture.h"
#include "platform/x11/X11WindowList.h"

namespace halterby::x11 {

class X11Session final : public DesktopSession {
public:
    /// Connects to the display `environment` names. Null, with why in `refusal`, in a Wayland
    /// session (whose XWayland would let us read windows but never hold the pointer), without a
    /// display or when no X server answers there.
    [[nodiscard]] static std::unique_ptr<X11Session> open(const DisplayEnvironment& environment,
                                                          const SessionServices& services,
                                                          AccessibilityRefusal& refusal);
    X11Session(DisplayEnvironment environment, std::unique_ptr<X11Connection> display,
               const SessionServices& services);
    ~X11Session() override;

    [[nodiscard]] SessionPorts ports() override;
    [[nodiscard]] OverlayWindows* overlayWindows() override { return overlays_.get(); }
    [[nodiscard]] std::optional<std::string> overlaysUnavailableReason() override { return std::nullopt; }
    /// Kept between the changes the server tells of.
    [[nodiscard]] const ScreenSource* overlayScreens() const override { return &overlays_->screens(); }
    [[nodiscard]] RegionPickerDesktop* regionPickerDesktop() override { return &regionPicker_; }

private:
    const Log& log_;
    DisplayEnvironment environment_;
    std::unique_ptr<X11Connection> display_;
    // Before the tap, which tells it of its barriers until the tap is gone.
    std::unique_ptr<X11PointerWatchdog> watchdog_;
    X11EventTap tap_;
    X11Screens screens_;
    X11WindowList windowList_;
    X11FrontmostApplication frontmost_;
    std::unique_ptr<X11OverlayWindows> overlays_;
    X11Displays displays_;
    X11HotkeyRegistrar hotkeys_;
    X11KeyboardLayout keyboard_;
    X11Permissions permissions_;
    X11WindowCapture capture_;
    X11ScreenSaver screenSaver_;
    X11RegionPickerDesktop regionPicker_;
};

}  // namespace halterby::x11
