#include "app/LinuxDesktop.h"

namespace halterby::app {

LinuxDesktop::LinuxDesktop(LogSink& sink)
    : log_(sink),
      userDefaults_(desktop::XdgUserDefaults::forCurrentUser()),
      loginItems_(desktop::XdgAutostartRegistry::forCurrentUser()),
      environment_(x11::DisplayEnvironment::fromProcess()),
      tap_(environment_, log_),
      permissions_(environment_, log_),
      applicationIcons_(desktop::DesktopApplicationIcons::forCurrentUser()) {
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
    noCapture_ = std::make_unique<NoWindowCapture>(queue_);

    // A Wayland session's X server (XWayland) would let us read windows but never hold the
    // pointer; the tap says why, and the rest stays headless rather than half-working.
    if (!environment_.isWaylandSession && !environment_.display.empty()) {
        display_ = x11::X11Connection::open(environment_.display, log_.main);
    }
    if (display_) {
        display_->onConnectionLost = [this] {
            log_.main.error("Lost the connection to the X display %{public}s; quitting",
                            {std::string_view(display_->display())});
            if (onSessionLost) onSessionLost();
        };
        screens_ = std::make_unique<x11::X11Screens>(*display_);
        windowList_ = std::make_unique<x11::X11WindowList>(*display_);
        frontmost_ = std::make_unique<x11::X11FrontmostApplication>(*display_, *windowList_, workspace_);
        displays_ = std::make_unique<x11::X11Displays>(*display_);
        hotkeys_ = std::make_unique<x11::X11HotkeyRegistrar>(environment_.display, queue_, log_);
        keyboard_ = std::make_unique<x11::X11KeyboardLayout>(*display_, log_);
        capture_ = std::make_unique<x11::X11WindowCapture>(*display_, queue_, log_);
        screenSaver_ = std::make_unique<x11::X11ScreenSaver>(*display_, systemWide_, log_);
        overlays_ = std::make_unique<x11::X11OverlayWindows>(*display_, log_.main);
        regionPicker_ = std::make_unique<x11::X11RegionPickerDesktop>(*display_, queue_, log_.main);
    } else {
        screens_ = std::make_unique<NoScreens>();
    }
    tap_.onConnectionLost = [this] {
        log_.engine.error("The event tap lost its X connection; quitting");
        if (onSessionLost) onSessionLost();
    };
}

LinuxDesktop::~LinuxDesktop() = default;

AppPorts LinuxDesktop::ports() {
    WindowListSource& windows = windowList_ ? static_cast<WindowListSource&>(*windowList_) : noWindows_;
    DisplaySource& displays = displays_ ? static_cast<DisplaySource&>(*displays_) : noDisplays_;
    FrontmostApplicationSource& frontmost =
        frontmost_ ? static_cast<FrontmostApplicationSource&>(*frontmost_) : noFrontmost_;
    HotkeyRegistrar& hotkeys = hotkeys_ ? static_cast<HotkeyRegistrar&>(*hotkeys_) : noHotkeys_;
    WindowCapture& capture = capture_ ? static_cast<WindowCapture&>(*capture_) : *noCapture_;
    const KeyboardLayout& keyboard = keyboard_ ? static_cast<const KeyboardLayout&>(*keyboard_) : noKeyboard_;
    return AppPorts{queue_,     log_,         userDefaults_, permissions_,     urls_,           windows,
                    displays,   *screens_,    capture,       frontmost,        workspace_,      systemWide_,
                    hotkeys,    keyboard,     tap_,          loginItems_,      *notifications_, sounds_,
                    resources_, *appearance_, icon_,         appNotifications_};
}

}  // namespace halterby::app
