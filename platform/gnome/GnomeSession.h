#pragma once

// A session whose compositor serves Halterby's shell interface (org.halterby.Shell1) on the
// session bus: GNOME Shell through Halterby's extension, or KDE Plasma through Halterby's KWin
// plugin, which speaks the same interface. Everything goes through the session bus. GNOME
// switches extensions off while the screen is locked: the session then waits for its extension
// to come back (the Permissions tab says it is missing meanwhile) rather than end.

#include <memory>
#include <optional>
#include <string>

#include "platform/DesktopSession.h"
#include "platform/common/Log.h"
#include "platform/common/NamedKeyboardLayout.h"
#include "platform/gnome/GnomeDisplays.h"
#include "platform/gnome/GnomeEventTap.h"
#include "platform/gnome/GnomeHeartbeat.h"
#include "platform/gnome/GnomeHotkeyRegistrar.h"
#include "platform/gnome/GnomeOverlayWindows.h"
#include "platform/gnome/GnomePermissions.h"
#include "platform/gnome/GnomeRegionPicker.h"
#include "platform/gnome/GnomeShell.h"
#include "platform/gnome/GnomeWindowList.h"

struct sd_bus;

namespace halterby::gnome {

class GnomeSession final : public DesktopSession {
public:
    /// Over `shell`, which follows the extension on `bus` (answering or waited for). First takes
    /// `busName` on the bus, the program's own: the extension takes orders only from its owner.
    /// `absence` is why the extension did not answer at start, for the user, while it never has.
    [[nodiscard]] static std::unique_ptr<GnomeSession> open(std::unique_ptr<GnomeShell> shell, sd_bus* bus,
                                                            const std::string& busName,
                                                            const SessionServices& services,
                                                            const std::string& absence);
    GnomeSession(std::unique_ptr<GnomeShell> shell, const SessionServices& services,
                 const std::string& absence);
    ~GnomeSession() override;

    [[nodiscard]] SessionPorts ports() override;
    [[nodiscard]] OverlayWindows* overlayWindows() override { return overlays_.get(); }
    [[nodiscard]] std::optional<std::string> overlaysUnavailableReason() override;
    [[nodiscard]] ShellRegionPicker* shellRegionPicker() override { return regionPicker_.get(); }
    [[nodiscard]] bool livesOnSessionBus() const override { return true; }

private:
    const Log& log_;
    // Outlives the ports made from it.
    std::unique_ptr<GnomeShell> shell_;
    GnomeDisplays displays_;
    GnomeWindowList windows_;
    GnomeFrontmostApplication frontmost_;
    GnomePermissions permissions_;
    // Before the tap, which tells it when it holds the pointer until the tap is gone.
    GnomeHeartbeat heartbeat_;
    GnomeEventTap tap_;
    // Under Wayland the layout's names stand in for the X server's keymap; the hotkeys name
    // their keys by it.
    NamedKeyboardLayout keyboard_;
    GnomeHotkeyRegistrar hotkeys_;
    std::unique_ptr<GnomeOverlayWindows> overlays_;
    std::unique_ptr<GnomeRegionPicker> regionPicker_;
};

}  // namespace halterby::gnome
