#pragma once

// What every view of the interface reaches: the one AppState, the program-wide requests, the
// desktop's appearance, the log, the installed applications, the two things only the program
// can do (open the main window, quit), and what the pickers need of the desktop.

#include <functional>
#include <optional>
#include <string>

#include "core/AppState.h"
#include "platform/AppearanceSource.h"
#include "platform/ApplicationIcons.h"
#include "platform/InstalledApplications.h"
#include "platform/RegionPickerDesktop.h"
#include "platform/ScreenSource.h"
#include "platform/ShellRegionPicker.h"
#include "platform/TrayHosts.h"
#include "platform/common/Log.h"

namespace halterby::ui {

/// Built with designated initialisers; what is left out is absent (no region picker desktop,
/// no icons, overlays shown, Halterby's own region picker).
struct UiContext {
    AppState& appState;
    AppNotifications& notifications;
    AppearanceSource& appearance;
    const Log& log;
    /// What "Pick app…" offers.
    InstalledApplications& applications;
    /// Ends the program in order (the termination sequence runs).
    std::function<void()> quit;
    /// Presents the one main window; set by whoever owns it.
    std::function<void()> openMainWindow = nullptr;
    /// The monitors, which the region picker covers.
    const ScreenSource& screens;
    /// The desktop's picture and the keyboard for the region picker; nullptr without an X
    /// display (the picker then shows a plain veil and hears Escape only while focused).
    RegionPickerDesktop* regionPickerDesktop = nullptr;
    /// Application icons for the window picker's tiles; nullptr when none can be looked up.
    ApplicationIcons* applicationIcons = nullptr;
    /// Why this session shows no border and no dimming, as a sentence for the user; nullopt
    /// where it shows them.
    std::optional<std::string> overlaysUnavailable = std::nullopt;
    /// The compositor's own region picker, where it draws one (GNOME Shell); nullptr where the
    /// picker is Halterby's window.
    ShellRegionPicker* shellRegionPicker = nullptr;
    /// Whether a StatusNotifierItem host is there; nullptr where that cannot be known.
    StatusNotifierHosts* statusNotifierHosts = nullptr;
    /// Halterby's own icon for a system tray of the X11 kind, for when the host the tray icon
    /// started with goes; nullptr without an X display.
    EmbeddedTrayIcon* embeddedTrayIcon = nullptr;
};

}  // namespace halterby::ui
