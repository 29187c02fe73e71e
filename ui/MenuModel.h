#pragma once

// The tray menu as data: its items top to bottom, with their texts, shortcuts, icons and
// enable rules, built afresh from the state whenever it changes. The Qt menu only mirrors it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/ConfinementTarget.h"
#include "model/Uuid.h"

namespace halterby::ui {

/// What choosing an item does.
enum class MenuCommand : std::uint8_t {
    none,
    toggleLock,
    panicRelease,
    chooseMode,  // with the item's `mode`
    pickWindow,
    drawRegion,
    applyProfile,  // with the item's `profileId`
    openMainWindow,
    quit,
};

struct MenuItem {
    enum class Kind : std::uint8_t { text, separator, button, submenu };

    Kind kind = Kind::button;
    std::string text;
    MenuCommand command = MenuCommand::none;
    bool isEnabled = true;
    bool isEmphasized = false;  // shown at semibold weight
    std::string shortcut;       // in QKeySequence's portable form ("Return", "Ctrl+Q"); empty: none
    std::string iconName;       // a symbol name; empty: no icon
    std::optional<ConfinementMode> mode;
    std::optional<Uuid> profileId;
    std::vector<MenuItem> children;  // for a submenu

    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct MenuProfile {
    Uuid id;
    std::string name;
};

/// What the menu shows.
struct MenuInputs {
    std::string engagementStatus;
    bool isArmed = false;
    ConfinementMode currentMode = ConfinementMode::focusedWindow;
    std::vector<MenuProfile> profiles;  // in stored order
};

/// The menu's items: status, lock toggle, panic, Mode submenu, pick window, draw region,
/// Profiles submenu (or a dimmed "No profiles"), open main window, quit, with separators.
[[nodiscard]] std::vector<MenuItem> trayMenu(const MenuInputs& inputs);

}  // namespace halterby::ui
