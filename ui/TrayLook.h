#pragma once

// What the tray icon shows for the confinement state: its picture and its accessibility label.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/AppearanceSource.h"

namespace halterby::ui {

enum class TrayState : std::uint8_t { notPermitted, panicReleased, locked, standby, off };

struct TrayLook {
    TrayState state = TrayState::off;
    std::string_view symbolName;  // the symbol the state stands for, e.g. "lock.fill"
    std::string_view label;       // the tooltip and accessible name, e.g. "Halterby: locked"
};

/// The first row that holds, top to bottom: tap missing, panic released, confining, armed, off.
[[nodiscard]] TrayLook trayLook(bool isTapInstalled, bool isPanicReleased, bool isConfining, bool isArmed);

/// The state's name in the picture's file name: "locked", "standby", "off", "panic-released",
/// "not-permitted".
[[nodiscard]] std::string_view stateName(TrayState state);

/// The compiled-in picture for the state on a light or a dark desktop (a light glyph on a
/// dark panel), e.g. ":/tray/halterby-locked-dark.svg". A desktop that states no appearance
/// gets the light one.
[[nodiscard]] std::string trayIconPath(TrayState state, std::optional<Appearance> appearance);

}  // namespace halterby::ui
