#pragma once

// The target and lock changes that the tray menu and the Home tab make, as plain operations on
// AppState.

#include "core/AppState.h"
#include "model/Profile.h"

namespace halterby::ui {

/// Releases when armed, else locks.
void toggleLock(AppState& state);
/// Makes `mode` the current target's mode, keeping the window, region and display chosen for
/// the other modes.
void chooseMode(AppState& state, ConfinementMode mode);
/// Applies the profile's target to the windows listed now and arms, whatever its automatic
/// activation says.
void applyProfile(AppState& state, const Profile& profile);
/// Sets the display of the current target (absent: none chosen), keeping everything else.
void chooseDisplay(AppState& state, std::optional<std::string> displayUUID);

}  // namespace halterby::ui
