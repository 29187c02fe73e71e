#pragma once

// The real desktop Halterby runs on: every port, made from the freedesktop services that are
// there and from the one session of the desktop (see chooseSession). What the session lacks is
// stood in by the headless session's ports, which answer "nothing", so the program always starts.

#include <memory>

#include "app/HeadlessSession.h"
#include "app/QtDesktopPorts.h"
#include "core/AppState.h"
#include "platform/DesktopSession.h"
#include "platform/NotificationDispatcher.h"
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
    /// Why the border and the dimming cannot be shown in this session, for the user; nullopt
    /// where they can.
    [[nodiscard]] std::optional<std::string> overlaysUnavailableReason() {
        return session_->overlaysUnavailableReason();
    }
    /// The screens the overlays are placed on: on X11 kept between changes the server tells of.
    [[nodiscard]] const ScreenSource& overlayScreens() const {
        const ScreenSource* own = session_->overlayScreens();
        return own != nullptr ? *own : screens();
    }
    /// The overlays' windows; nullptr where the session cannot show them.
    [[nodiscard]] OverlayWindows* overlayWindows() { return session_->overlayWindows(); }
    [[nodiscard]] const ScreenSource& screens() const { return *ports_.screens; }
    /// The region picker's desktop picture and keyboard; nullptr where the session has none.
    [[nodiscard]] RegionPickerDesktop* regionPickerDesktop() { return session_->regionPickerDesktop(); }
    /// The compositor's own region picker; nullptr where the session has none (all but GNOME).
    [[nodiscard]] ShellRegionPicker* shellRegionPicker() { return session_->shellRegionPicker(); }
    [[nodiscard]] ApplicationIcons& applicationIcons() { return applicationIcons_; }
    [[nodiscard]] MainQueue& queue() { return queue_; }
    /// The applications installed here, read when first asked for.
    [[nodiscard]] InstalledApplications& installedApplications() { return applications_; }
    /// Called when the session goes away (a connection to its desktop broke).
    std::function<void()> onSessionLost;

private:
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
    desktop::DesktopApplicationIcons applicationIcons_;

    // Stand-ins for the ports the session lacks.
    HeadlessSession standIns_;
    std::unique_ptr<DesktopSession> session_;
    SessionPorts ports_;
};

}  // namespace halterby::app
