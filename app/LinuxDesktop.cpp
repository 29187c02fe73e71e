#include "app/LinuxDesktop.h"

#include <unistd.h>

#include <filesystem>

#include "app/ControlNames.h"
#include "app/ShellExtensionLocation.h"
#include "app/SingleInstance.h"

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

    std::unique_ptr<sway::SwayConnection> swayConnection;
    std::unique_ptr<gnome::GnomeShell> shell;
    SessionProbe probe;
    probe.isWaylandSession = environment_.isWaylandSession;
    probe.isGnome = isGnomeDesktop(std::getenv("XDG_CURRENT_DESKTOP"));
    probe.isPlasma = isKdeDesktop(std::getenv("XDG_CURRENT_DESKTOP"));
    probe.isShellExtensionInstalled = isShellExtensionInstalled();
    probe.swaySocket = sway::SwayConnection::socketFromEnvironment();
    probe.swayAnswers = [&](const std::string& socket) {
        swayConnection = sway::SwayConnection::open(socket, log_.main);
        return swayConnection && swayConnection->request(sway::MessageType::getVersion);
    };
    probe.shellExtensionAnswers = [&] {
        std::string why;
        shell = gnome::GnomeShell::follow(sessionBus_ ? sessionBus_->bus() : nullptr, log_.main, why);
        if (!shell || shell->isLost())
            log_.main.info("Halterby's GNOME Shell extension does not answer: %{public}s",
                           {std::string_view(why)});
        return shell && !shell->isLost();
    };
    session_ = chooseSession(probe);
    // Without a session bus there is no extension to wait for.
    if (session_.kind == SessionChoice::Kind::gnome && !shell)
        session_.kind = SessionChoice::Kind::unsupportedWayland;
    switch (session_.kind) {
        case SessionChoice::Kind::x11: openX11(); break;
        case SessionChoice::Kind::sway: openSway(std::move(swayConnection)); break;
        case SessionChoice::Kind::gnome: openGnome(std::move(shell)); break;
        case SessionChoice::Kind::unsupportedWayland:
            log_.main.error("Cannot hold the pointer: %{public}s", {std::string_view(session_.reason)});
            refusingPermissions_ = std::make_unique<RefusingPermissions>(
                AccessibilityRefusal{session_.refusal, session_.reason});
            screens_ = std::make_unique<NoScreens>();
            screenSource_ = screens_.get();
            break;
    }
}

void LinuxDesktop::openX11() {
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
        // A hotkey comes on its own connection; a window made active just before it is told on
        // this one, and is read first, so that the lock goes to the window now in front.
        hotkeys_->beforePress = [this] { display_->readNow(); };
        // Another process, so that it still works when Halterby is stopped or its loop stuck.
        watchdog_ =
            std::make_unique<x11::X11PointerWatchdog>("/proc/self/exe", environment_.display, queue_, log_);
        if (watchdog_->isRunning()) {
            tap_.guardBarriers(*watchdog_, queue_);
            hotkeys_->onKeysChanged = [this](HotkeyIdentifier identifier, auto keys) {
                if (identifier.id == static_cast<std::uint32_t>(HotkeyManager::Role::panic))
                    watchdog_->setPanicKey(keys);
            };
        }
        keyboard_ = std::make_unique<x11::X11KeyboardLayout>(*display_, log_);
        capture_ = std::make_unique<x11::X11WindowCapture>(*display_, queue_, log_);
        screenSaver_ = std::make_unique<x11::X11ScreenSaver>(*display_, systemWide_, log_);
        overlays_ = std::make_unique<x11::X11OverlayWindows>(*display_, log_.main);
        regionPicker_ = std::make_unique<x11::X11RegionPickerDesktop>(*display_, queue_, log_.main);
    } else {
        screens_ = std::make_unique<NoScreens>();
    }
    screenSource_ = screens_.get();
    tap_.onConnectionLost = [this] {
        log_.engine.error("The event tap lost its X connection; quitting");
        if (onSessionLost) onSessionLost();
    };
}

std::optional<std::string> LinuxDesktop::overlaysUnavailableReason() {
    if (overlayWindows() != nullptr) return std::nullopt;
    if (session_.kind == SessionChoice::Kind::sway) {
        return "Under sway Halterby cannot draw over other programs' windows, so the border and the "
               "dimming are not shown in this session. Your choices here are kept for an X11 or GNOME "
               "session.";
    }
    if (session_.kind == SessionChoice::Kind::gnome && shell_ && shell_->isKWin()) {
        return "Under KDE Plasma Halterby cannot draw over other programs' windows yet, so the border and "
               "the dimming are not shown in this session. Your choices here are kept for an X11 or GNOME "
               "session.";
    }
    return "This session does not let Halterby draw over other programs' windows, so the border and the "
           "dimming are not shown.";
}

void LinuxDesktop::openSway(std::unique_ptr<sway::SwayConnection> connection) {
    sway_ = std::move(connection);
    log_.main.info("Running under sway (%{public}s)", {std::string_view(sway_->socketPath())});
    log_.hotkey.info(
        "sway keeps the keyboard to itself: bind the lock in the sway configuration, e.g. "
        "bindsym Ctrl+Alt+l exec halterbyctl toggle");
    sway_->onConnectionLost = [this] {
        log_.main.error("sway went away; quitting");
        if (onSessionLost) onSessionLost();
    };
    swayDisplays_ = std::make_unique<sway::SwayDisplays>(*sway_);
    swayWindows_ = std::make_unique<sway::SwayWindowList>(*sway_, *swayDisplays_, queue_);
    swayFrontmost_ = std::make_unique<sway::SwayFrontmostApplication>(*sway_, *swayWindows_, workspace_);
    swayPermissions_ = std::make_unique<sway::SwayPermissions>(*sway_);
    std::filesystem::path marker;
    if (const auto instance = SingleInstance::defaultSocketPath())
        marker = instance->parent_path() / "sway-confined";
    swayNudge_ = sway::SwayPointerNudge::open();
    if (!swayNudge_) {
        log_.engine.info(
            "sway offers Halterby no virtual pointer; a pointer outside the lock comes in with its next "
            "move");
    }
    swayTap_ = std::make_unique<sway::SwayEventTap>(*sway_, *swayDisplays_, log_, marker, [this] {
        if (swayNudge_) swayNudge_->nudge();
    });
    swayOwnWindows_ = std::make_unique<sway::SwayOwnWindows>(*sway_, static_cast<std::int32_t>(::getpid()));
    // Another process, so that it still works when Halterby is stopped or its loop stuck.
    swayWatchdog_ =
        std::make_unique<sway::SwayPointerWatchdog>("/proc/self/exe", sway_->socketPath(), queue_, log_);
    if (swayWatchdog_->isRunning()) swayTap_->guardMapping(*swayWatchdog_);
    // sway 1.7 refuses the whole subscription if it names an event it lacks (it has no
    // output events), so only these two.
    if (!sway_->subscribe({"window", "workspace"})) {
        log_.main.error("sway does not tell of window changes; the window list is read afresh each time");
    }
    namedKeyboard_ = std::make_unique<NamedKeyboardLayout>();
    screenSource_ = swayDisplays_.get();
}

void LinuxDesktop::openGnome(std::unique_ptr<gnome::GnomeShell> shell) {
    shell_ = std::move(shell);
    // The extension takes orders only from the owner of Halterby's bus name, and the hotkeys
    // and the hold-to-release keys are handed to it while the program starts, before its bus
    // interface is served; so the name is taken now (a killed Halterby may hold it a moment
    // longer: the bus hands it over when that one is gone).
    std::string refused;
    if (sessionBus_->requestName(control::busName, refused) == desktop::DBusConnection::NameRequest::refused)
        log_.main.error(
            "Cannot take the D-Bus name %{public}s (%{public}s); GNOME Shell will not take orders",
            {std::string_view(control::busName), std::string_view(refused)});
    if (shell_->isLost()) {
        log_.main.error("Cannot hold the pointer until Halterby's GNOME Shell extension runs: %{public}s",
                        {std::string_view(session_.reason)});
    } else if (shell_->isKWin()) {
        log_.main.info("Running under KDE Plasma (%{public}s), through Halterby's KWin plugin",
                       {std::string_view(shell_->shellVersion())});
    } else {
        log_.main.info("Running under GNOME Shell %{public}s, through Halterby's extension",
                       {std::string_view(shell_->shellVersion())});
    }
    // GNOME switches extensions off while the screen is locked: the program waits for its
    // extension to come back (the Permissions tab says it is missing meanwhile) rather than end.
    gnomeDisplays_ = std::make_unique<gnome::GnomeDisplays>(*shell_);
    gnomeWindows_ = std::make_unique<gnome::GnomeWindowList>(*shell_, *gnomeDisplays_, queue_);
    gnomeFrontmost_ = std::make_unique<gnome::GnomeFrontmostApplication>(*shell_, *gnomeWindows_, workspace_);
    gnomePermissions_ = std::make_unique<gnome::GnomePermissions>(*shell_, session_.reason);
    // Everything under GNOME goes through the session bus; with it gone the session has ended.
    if (sessionPump_) {
        sessionPump_->onBroken = [this] {
            log_.main.error("Lost the D-Bus session bus; quitting");
            if (onSessionLost) onSessionLost();
        };
    }
    gnomeTap_ = std::make_unique<gnome::GnomeEventTap>(*shell_, *gnomeDisplays_, log_);
    gnomeHeartbeat_ = std::make_unique<gnome::GnomeHeartbeat>(*shell_, queue_);
    gnomeTap_->onHolding = [this](bool isHolding) { gnomeHeartbeat_->holding(isHolding); };
    namedKeyboard_ = std::make_unique<NamedKeyboardLayout>();
    gnomeHotkeys_ = std::make_unique<gnome::GnomeHotkeyRegistrar>(
        *shell_, log_, [keyboard = namedKeyboard_.get()](std::uint32_t keyCode) {
            return keyboard->keysymName(static_cast<std::uint16_t>(keyCode));
        });
    // The extension answers the panic key itself, so that it works while Halterby does not.
    gnomeHotkeys_->onBound = [this](HotkeyIdentifier identifier, std::uint32_t action) {
        if (identifier.id == static_cast<std::uint32_t>(HotkeyManager::Role::panic))
            shell_->setPanicAccelerator(action);
    };
    // The KWin plugin draws nothing yet: no overlays there (the Appearance tab says why), and the
    // region picker is Halterby's own window.
    if (!shell_->isKWin()) {
        gnomeOverlays_ = std::make_unique<gnome::GnomeOverlayWindows>(*shell_, *gnomeDisplays_, queue_);
        gnomeRegionPicker_ = std::make_unique<gnome::GnomeRegionPicker>(*shell_, *gnomeDisplays_);
    }
    screenSource_ = gnomeDisplays_.get();
}

LinuxDesktop::~LinuxDesktop() = default;

AppPorts LinuxDesktop::ports() {
    // The first backend that made the port; else the stand-in.
    const auto pick = []<typename Port>(Port& fallback, const auto&... made) -> Port& {
        for (Port* port : {static_cast<Port*>(made.get())...}) {
            if (port != nullptr) return *port;
        }
        return fallback;
    };
    WindowListSource& windows =
        pick(static_cast<WindowListSource&>(noWindows_), windowList_, swayWindows_, gnomeWindows_);
    DisplaySource& displays =
        pick(static_cast<DisplaySource&>(noDisplays_), displays_, swayDisplays_, gnomeDisplays_);
    FrontmostApplicationSource& frontmost = pick(static_cast<FrontmostApplicationSource&>(noFrontmost_),
                                                 frontmost_, swayFrontmost_, gnomeFrontmost_);
    SystemPermissions& permissions = pick(static_cast<SystemPermissions&>(permissions_), swayPermissions_,
                                          gnomePermissions_, refusingPermissions_);
    EventTap& tap = pick(static_cast<EventTap&>(tap_), swayTap_, gnomeTap_);
    HotkeyRegistrar& hotkeys = pick(static_cast<HotkeyRegistrar&>(noHotkeys_), hotkeys_, gnomeHotkeys_);
    WindowCapture& capture = capture_ ? static_cast<WindowCapture&>(*capture_) : *noCapture_;
    const KeyboardLayout& keyboard =
        pick(static_cast<KeyboardLayout&>(noKeyboard_), keyboard_, namedKeyboard_);
    return AppPorts{queue_,         log_,    userDefaults_,    permissions,     windows,     displays,
                    *screenSource_, capture, frontmost,        workspace_,      systemWide_, hotkeys,
                    keyboard,       tap,     loginItems_,      *notifications_, sounds_,     resources_,
                    *appearance_,   icon_,   appNotifications_};
}

}  // namespace halterby::app
