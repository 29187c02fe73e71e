/*
 * Decides whether an X11 session can be had, opens the display's main connection and builds the
 * ports on it. open() answers a refusal with a kind and a message; otherwise the constructor ties
 * the parts together with callbacks. Losing the main connection or the tap's ends in lost(), and a
 * hotkey press first has the main connection read.
 */
#include "platform/x11/X11Session.h"

#include <utility>

namespace halterby::x11 {

std::unique_ptr<X11Session> X11Session::open(const DisplayEnvironment& environment,
                                             const SessionServices& services, AccessibilityRefusal& refusal) {
    using Kind = AccessibilityRefusal::Kind;
    // Tested before the display name: XWayland usually sets one too, so the checks below could
    // pass.
    if (environment.isWaylandSession) {
        refusal = {Kind::waylandSession, "this is a Wayland session"};
        return nullptr;
    }
    if (environment.display.empty()) {
        refusal = {Kind::noDisplay, "no display is set"};
        return nullptr;
    }
    auto display = X11Connection::open(environment.display, services.log.main);
    if (!display) {
        refusal = {Kind::noDisplay, "no X server at display " + environment.display};
        return nullptr;
    }
    return std::make_unique<X11Session>(environment, std::move(display), services);
}

// environment_ and display_ are declared ahead of the parts that use them, so those take the
// members; the parameters are already moved from.
X11Session::X11Session(DisplayEnvironment environment, std::unique_ptr<X11Connection> display,
                       const SessionServices& services)
    : log_(services.log),
      environment_(std::move(environment)),
      display_(std::move(display)),
      tap_(environment_, log_),
      screens_(*display_),
      windowList_(*display_),
      frontmost_(*display_, windowList_, services.workspace),
      displays_(*display_),
      hotkeys_(environment_.display, services.queue, log_),
      keyboard_(*display_, log_),
      permissions_(environment_, log_),
      capture_(*display_, services.queue, log_),
      screenSaver_(*display_, services.systemWide, log_),
      regionPicker_(*display_, services.queue, log_.main) {
    display_->onConnectionLost = [this] {
        log_.main.error("Lost the connection to the X display %{public}s; quitting",
                        {std::string_view(display_->display())});
        lost();
    };
    tap_.onConnectionLost = [this] {
        log_.engine.error("The event tap lost its X connection; quitting");
        lost();
    };
    // A hotkey comes on its own connection; a window made active just before it is told on
    // this one, and is read first, so that the lock goes to the window now in front.
    hotkeys_.beforePress = [this] { display_->readNow(); };
    // Another process, so that it still works when Halterby is stopped or its loop stuck.
    watchdog_ = std::make_unique<X11PointerWatchdog>(services.watchdogProgram, environment_.display,
                                                     services.queue, log_);
    // Without a running watchdog the session still opens, but the tap's barriers go unguarded and
    // no panic key is passed on.
    if (watchdog_->isRunning()) {
        tap_.guardBarriers(*watchdog_, services.queue);
        // The panic id is copied, as services is only borrowed for the constructor; other hotkeys'
        // changes are ignored.
        hotkeys_.onKeysChanged = [this, panic = services.panicHotkeyId](HotkeyIdentifier identifier,
                                                                        auto keys) {
            if (identifier.id == panic) watchdog_->setPanicKey(keys);
        };
    }
    overlays_ = std::make_unique<X11OverlayWindows>(*display_, log_.main);
}

// Members go in reverse order of declaration, so the parts holding *display_ go before the
// connection itself.
X11Session::~X11Session() = default;

// The pointers are borrowed from this session's members and must not be used after it is gone.
SessionPorts X11Session::ports() {
    return SessionPorts{.windows = &windowList_,
                        .displays = &displays_,
                        .screens = &screens_,
                        .frontmost = &frontmost_,
                        .permissions = &permissions_,
                        .eventTap = &tap_,
                        .hotkeys = &hotkeys_,
                        .keyboard = &keyboard_,
                        .capture = &capture_};
}

}  // namespace halterby::x11
