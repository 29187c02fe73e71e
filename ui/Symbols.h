#pragma once

// The pictures the interface shows, by symbol name ("lock.fill", "house"): Halterby's own
// drawings, compiled in as SVG, or the desktop icon theme's picture for the same meaning.

#include <optional>
#include <string_view>

#include <QColor>
#include <QIcon>

#include "platform/AppearanceSource.h"
#include "ui/TrayLook.h"

namespace halterby::ui {

/// The desktop icon theme's picture for the symbol where the theme has one, else Halterby's
/// own drawing in the text colour.
[[nodiscard]] QIcon symbol(std::string_view name);
/// Halterby's own drawing in `color`, for pictures whose colour carries their meaning (a green
/// seal, an orange warning). An unknown name gives an empty icon.
[[nodiscard]] QIcon symbol(std::string_view name, const QColor& color);
/// The name of the symbol's drawing in the icon theme, where it is installed ("lock.fill":
/// "halterby-lock-fill-symbolic"): in one colour a desktop may change.
[[nodiscard]] QString symbolicThemeName(std::string_view name);
/// True when Halterby has its own drawing of the symbol.
[[nodiscard]] bool hasOwnSymbol(std::string_view name);
/// The tray picture for the state, drawn for a light or a dark desktop.
[[nodiscard]] QIcon trayIcon(TrayState state, std::optional<Appearance> appearance);

}  // namespace halterby::ui
