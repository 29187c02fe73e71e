#pragma once

// Halterby's own windows under sway. sway tiles every new window and a client cannot place its
// own, so the main window, onboarding, dialogs and pickers would be cut to a tile's width and
// the region picker would cover one tile instead of the desktop. sway is given two rules for
// the windows of this process, applied as each one appears, before it is first drawn: float at
// the size it asks for, and for the region picker (known by its title), cover every output.
// sway keeps rules until it ends; they name this process, so they do nothing once it is gone
// (unless a later process is given the same number).

#include <cstdint>
#include <string>

#include "platform/sway/SwayConnection.h"

namespace halterby::sway {

class SwayOwnWindows {
public:
    /// Gives sway the rules for the windows of process `ownProcessId`; logged if it refuses.
    SwayOwnWindows(SwayConnection& connection, std::int32_t ownProcessId);
    SwayOwnWindows(const SwayOwnWindows&) = delete;
    SwayOwnWindows& operator=(const SwayOwnWindows&) = delete;

    /// The rules, as sway commands.
    [[nodiscard]] static std::string rules(std::int32_t ownProcessId);
};

}  // namespace halterby::sway
