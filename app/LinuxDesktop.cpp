#include "app/LinuxDesktop.h"

#include "app/SessionChoice.h"
#include "model/HotkeyManager.h"

namespace halterby::app {

LinuxDesktop::LinuxDesktop(LogSink& sink)
    : log_(sink),
      userDefaults_(desktop::XdgUserDefaults::forCurrentUser()),
      loginItems_(desktop::XdgAutostartRegistry::forCurrentUser()),
      sounds_(log_.main),
      applicationIcons_(desktop::DesktopApplicationIcons::forCurrentUser()),
      standIns_(queue_, log_,
                AccessibilityRefusal{AccessibilityRefusal::Kind::noDisplay, "no desktop session"}) {
    sessionBus_ = desktop::DBusConnection::open(desktop::DBusConnection::Bus::session);
    systemBus_ = desktop::DBusConnection::open(desktop::DBusConnection::Bus::system);
    if (!sessionBus_)
        log_.main.info("No D-Bus session bus: notifications and the desktop's appearance are unavailable");
    if (sessionBus_) sessionPump_ = std::make_unique<DBusPump>(*sessionBus_);
    if (systemBus_) systemPump_ = std::make_unique<DBusPump>(*systemBus_);
    notifications_ = std::make_unique<desktop::FreedesktopNotifications>(sessionBus_.get());
    appearance_ = std::make_unique<desktop::PortalAppearance>(sessionBus_.get());
    lockEvents_ = std::make_unique<desktop::SessionLockEvents>(sessionBus_.get(), systemBus_.get(),
                                                               systemWide_, workspace_);

    const SessionServices services{.queue = queue_,
                                   .log = log_,
                                   .workspace = workspace_,
                                   .systemWide = systemWide_,
                                   .panicHotkeyId = static_cast<std::uint32_t>(HotkeyManager::Role::panic)};
    session_ = chooseSession(services, sessionBus_.get());
    // onSessionLost is looked up when the loss happens, so the owner can set it after
    // construction.
    session_->onLost = [this] {
        if (onSessionLost) onSessionLost();
    };
    // Only a session that lives on the session bus is lost with it; for others a broken bus does
    // not raise onSessionLost.
    if (sessionPump_ && session_->livesOnSessionBus()) {
        sessionPump_->onBroken = [this] {
            log_.main.error("Lost the D-Bus session bus; quitting");
            if (onSessionLost) onSessionLost();
        };
    }
    ports_ = standIns_.standInFor(session_->ports());
}

LinuxDesktop::~LinuxDesktop() = default;

// The dereferences rely on standInFor() having filled the ports. AppDelegate keeps references
// taken from this result, so the LinuxDesktop must outlive it.
AppPorts LinuxDesktop::ports() {
    return AppPorts{queue_,
                    log_,
                    userDefaults_,
                    *ports_.permissions,
                    *ports_.windows,
                    *ports_.displays,
                    *ports_.screens,
                    *ports_.capture,
                    *ports_.frontmost,
                    workspace_,
                    systemWide_,
                    *ports_.hotkeys,
                    *ports_.keyboard,
                    *ports_.eventTap,
                    loginItems_,
                    *notifications_,
                    sounds_,
                    resources_,
                    *appearance_,
                    icon_,
                    appNotifications_};
}

}  // namespace halterby::app
