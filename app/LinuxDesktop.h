#pragma once

// The real desktop Halterby runs on: every port, made from the session's desktop (an X11
// session, or sway) and the freedesktop services that are there. Parts the session lacks (no X
// display, no session bus, what sway cannot do) are stood in by ports that answer "nothing", so
// the program always starts.

#include <memory>

#include "app/HeadlessPorts.h"
#include "app/QtDesktopPorts.h"
#include "app/SessionChoice.h"
#include "core/AppState.h"
#include "platform/NotificationDispatcher.h"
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
#include "platform/linux/CanberraSoundPlayer.h"
#include "platform/linux/DBusConnection.h"
#include "platform/linux/DesktopApplicationIcons.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/linux/FreedesktopNotifications.h"
#include "platform/linux/JournalLogSink.h"
#include "platform/linux/PortalAppearance.h"
#include "platform/linux/SessionLockEvents.h"
#include "platform/linux/XdgAutostartRegistry.h"
#include "platform/linux/XdgUserDefaults.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/sway/SwayConnection.h"
#include "platform/sway/SwayDisplays.h"
#include "platform/sway/SwayEventTap.h"
#include "platform/sway/SwayOwnWindows.h"
#include "platform/sway/SwayPermissions.h"
#include "platform/sway/SwayPointerNudge.h"
#include "platform/sway/SwayPointerWatchdog.h"
#include "platform/sway/SwayWindowList.h"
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

namespace halterby::app {

class LinuxDesktop {
public:
    /// Connects to what the session offers; logs what is missing.
    explicit LinuxDesktop(LogSink& sink);
    LinuxDesktop(const LinuxDesktop&) = delete;
    LinuxDesktop& operator=(const LinuxDesktop&) = delete;
    ~LinuxDesktop();

    [[nodiscard]] AppPorts ports();
    [[nodiscard]] const Log& log() const { return log_; }
    /// The user's session bus; null when there is none.
    [[nodiscard]] desktop::DBusConnection* sessionBus() const { return sessionBus_.get(); }
    /// True when an X display answered.
    [[nodiscard]] bool hasDisplay() const { return display_ != nullptr; }
    /// The desktop the ports were made for.
    [[nodiscard]] const SessionChoice& session() const { return session_; }
    /// Why the border and the dimming cannot be shown in this session, for the user; nullopt
    /// where they can.
    [[nodiscard]] std::optional<std::string> overlaysUnavailableReason();
    /// The screens the overlays are placed on: on X11 kept between changes the server tells of.
    [[nodiscard]] const ScreenSource& overlayScreens() const {
        return overlays_ ? overlays_->screens() : *screenSource_;
    }
    /// The overlays' windows; nullptr where the session cannot show them.
    [[nodiscard]] OverlayWindows* overlayWindows() {
        return overlays_ ? static_cast<OverlayWindows*>(overlays_.get()) : gnomeOverlays_.get();
    }
    [[nodiscard]] const ScreenSource& screens() const { return *screenSource_; }
    /// The region picker's desktop picture and keyboard; nullptr without an X display.
    [[nodiscard]] RegionPickerDesktop* regionPickerDesktop() { return regionPicker_.get(); }
    /// The compositor's own region picker; nullptr where the session has none (all but GNOME).
    [[nodiscard]] ShellRegionPicker* shellRegionPicker() { return gnomeRegionPicker_.get(); }
    [[nodiscard]] ApplicationIcons& applicationIcons() { return applicationIcons_; }
    [[nodiscard]] MainQueue& queue() { return queue_; }
    /// The applications installed here, read when first asked for.
    [[nodiscard]] InstalledApplications& installedApplications() { return applications_; }
    /// Called once when the X session goes away (the display's or the tap's connection broke).
    std::function<void()> onSessionLost;

private:
    void openX11();
    void openSway(std::unique_ptr<sway::SwayConnection> connection);
    void openGnome(std::unique_ptr<gnome::GnomeShell> shell);

    Log log_;
    qt::QtMainQueue queue_;
    desktop::XdgUserDefaults userDefaults_;
    desktop::XdgAutostartRegistry loginItems_;
    desktop::CanberraSoundPlayer sounds_;
    std::unique_ptr<desktop::DBusConnection> sessionBus_;
    std::unique_ptr<desktop::DBusConnection> systemBus_;
    std::unique_ptr<DBusPump> sessionPump_;
    std::unique_ptr<DBusPump> systemPump_;
    std::unique_ptr<desktop::FreedesktopNotifications> notifications_;
    std::unique_ptr<desktop::PortalAppearance> appearance_;
    NotificationDispatcher workspace_;
    NotificationDispatcher systemWide_;
    AppNotifications appNotifications_;
    std::unique_ptr<desktop::SessionLockEvents> lockEvents_;
    QtResourceImages resources_;
    QtApplicationIcon icon_;
    desktop::DesktopApplications applications_{desktop::applicationDirectories()};

    x11::DisplayEnvironment environment_;
    std::unique_ptr<x11::X11Connection> display_;
    // Before the tap, which tells it of its barriers until the tap is gone.
    std::unique_ptr<x11::X11PointerWatchdog> watchdog_;
    x11::X11EventTap tap_;
    std::unique_ptr<ScreenSource> screens_;
    std::unique_ptr<x11::X11WindowList> windowList_;
    std::unique_ptr<x11::X11FrontmostApplication> frontmost_;
    std::unique_ptr<x11::X11OverlayWindows> overlays_;
    std::unique_ptr<x11::X11Displays> displays_;
    std::unique_ptr<x11::X11HotkeyRegistrar> hotkeys_;
    std::unique_ptr<x11::X11KeyboardLayout> keyboard_;
    x11::X11Permissions permissions_;
    std::unique_ptr<x11::X11WindowCapture> capture_;
    std::unique_ptr<x11::X11ScreenSaver> screenSaver_;
    std::unique_ptr<x11::X11RegionPickerDesktop> regionPicker_;
    desktop::DesktopApplicationIcons applicationIcons_;

    SessionChoice session_;
    // sway's connection outlives the ports made from it: the tap puts the user's pointer
    // mapping back as it goes.
    std::unique_ptr<sway::SwayConnection> sway_;
    std::unique_ptr<sway::SwayDisplays> swayDisplays_;
    std::unique_ptr<sway::SwayWindowList> swayWindows_;
    std::unique_ptr<sway::SwayFrontmostApplication> swayFrontmost_;
    std::unique_ptr<sway::SwayPermissions> swayPermissions_;
    std::unique_ptr<sway::SwayPointerNudge> swayNudge_;  // before the tap, which calls it
    // Before the tap, which tells it of the mapping until the tap is gone.
    std::unique_ptr<sway::SwayPointerWatchdog> swayWatchdog_;
    std::unique_ptr<sway::SwayEventTap> swayTap_;
    std::unique_ptr<sway::SwayOwnWindows> swayOwnWindows_;
    // The extension's client outlives the ports made from it.
    std::unique_ptr<gnome::GnomeShell> shell_;
    std::unique_ptr<gnome::GnomeDisplays> gnomeDisplays_;
    std::unique_ptr<gnome::GnomeWindowList> gnomeWindows_;
    std::unique_ptr<gnome::GnomeFrontmostApplication> gnomeFrontmost_;
    std::unique_ptr<gnome::GnomePermissions> gnomePermissions_;
    // Before the tap, which tells it when it holds the pointer until the tap is gone.
    std::unique_ptr<gnome::GnomeHeartbeat> gnomeHeartbeat_;
    std::unique_ptr<gnome::GnomeEventTap> gnomeTap_;
    std::unique_ptr<gnome::GnomeHotkeyRegistrar> gnomeHotkeys_;
    std::unique_ptr<gnome::GnomeOverlayWindows> gnomeOverlays_;
    std::unique_ptr<gnome::GnomeRegionPicker> gnomeRegionPicker_;
    // Under Wayland the layout's names stand in for the X server's keymap.
    std::unique_ptr<NamedKeyboardLayout> namedKeyboard_;
    ScreenSource* screenSource_ = nullptr;

    // Stand-ins until the session gives better.
    NoWindowList noWindows_;
    NoFrontmostApplication noFrontmost_;
    NoDisplays noDisplays_;
    NoHotkeys noHotkeys_;
    NoKeyboardLayout noKeyboard_;
    std::unique_ptr<RefusingPermissions> refusingPermissions_;
    std::unique_ptr<NoWindowCapture> noCapture_;
};

}  // namespace halterby::app
