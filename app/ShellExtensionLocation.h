#pragma once

// Where GNOME Shell looks for Halterby's extension, to tell a user whether it is installed but
// switched off or missing altogether.

#include <string_view>

namespace halterby::app {

/// True when XDG_CURRENT_DESKTOP (`currentDesktop`, may be null) names GNOME among its entries.
[[nodiscard]] bool isGnomeDesktop(const char* currentDesktop);
/// Whether XDG_CURRENT_DESKTOP (`currentDesktop`, may be null) names KDE (Plasma).
[[nodiscard]] bool isKdeDesktop(const char* currentDesktop);
/// True when the extension lies in the user's or a system-wide extensions directory
/// ($XDG_DATA_HOME, then each of $XDG_DATA_DIRS, under gnome-shell/extensions/).
[[nodiscard]] bool isShellExtensionInstalled();

}  // namespace halterby::app
