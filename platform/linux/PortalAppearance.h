#pragma once

// The desktop's light or dark preference: the desktop portal's org.freedesktop.appearance
// color-scheme (followed through its SettingChanged signal), else the GTK theme settings.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/AppearanceSource.h"
#include "platform/ObserverList.h"
#include "platform/common/SdBus.h"

namespace halterby::desktop {

class DBusConnection;

/// Where GTK keeps its theme choice for this user.
struct GtkThemeSettings {
    std::optional<std::string> gtkThemeVariable;  // $GTK_THEME, e.g. "Adwaita:dark"
    std::filesystem::path configHome;             // holds gtk-4.0/ and gtk-3.0/settings.ini

    /// This process's environment and configuration directory.
    [[nodiscard]] static GtkThemeSettings fromEnvironment();
};

/// Dark when $GTK_THEME, or else a GTK settings.ini (GTK 4 first), names a dark theme or
/// prefers the dark variant; light when they name another theme; nullopt when nothing is set.
[[nodiscard]] std::optional<Appearance> gtkThemeAppearance(const GtkThemeSettings& settings);

class PortalAppearance final : public AppearanceSource {
public:
    static constexpr const char* portalService = "org.freedesktop.portal.Desktop";
    static constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* settingsInterface = "org.freedesktop.portal.Settings";

    /// Asks the portal over `bus` (may be null: GTK settings only), waiting at most `timeout`
    /// per question, and listens for its change signal.
    explicit PortalAppearance(DBusConnection* bus, GtkThemeSettings gtk = GtkThemeSettings::fromEnvironment(),
                              std::chrono::milliseconds timeout = std::chrono::milliseconds{500});
    ~PortalAppearance() override;
    PortalAppearance(const PortalAppearance&) = delete;
    PortalAppearance& operator=(const PortalAppearance&) = delete;

    /// Read afresh: the portal's stated preference, else the GTK theme's.
    [[nodiscard]] std::optional<Appearance> effectiveAppearance() override;
    /// Called when the portal announces a new color-scheme (while the bus is processed).
    [[nodiscard]] Registration observeChanges(std::function<void()> onChange) override;

    /// The portal's color-scheme: 0 no preference, 1 dark, 2 light; nullopt without an answer.
    [[nodiscard]] std::optional<std::uint32_t> readColorScheme();

private:
    friend struct PortalSignal;

    DBusConnection* bus_;
    GtkThemeSettings gtk_;
    std::chrono::milliseconds timeout_;
    ObserverList<> observers_;
    sdbus::Slot match_;  // last, so it goes first: no signal finds the rest gone
};

}  // namespace halterby::desktop
