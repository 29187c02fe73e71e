/*
 * Edits to the target copy the current one, change one field and set the whole back; locking and
 * profiles go straight to AppState.
 */
#include "ui/TargetActions.h"

namespace halterby::ui {

void toggleLock(AppState& state) {
    if (state.isArmed) {
        state.disarm();
    } else {
        state.arm();
    }
}

void chooseMode(AppState& state, ConfinementMode mode) {
    ConfinementTarget target = state.currentTarget();
    target.mode = mode;
    state.setCurrentTarget(std::move(target));
}

void applyProfile(AppState& state, const Profile& profile) {
    const auto windows = state.windowService.enumerate();
    // Set before arming, so that arm() finds the profile's target in place and not the previous
    // one.
    state.setCurrentTarget(profile.toTarget(windows));
    state.arm();
}

void chooseDisplay(AppState& state, std::optional<std::string> displayUUID) {
    ConfinementTarget target = state.currentTarget();
    target.displayUUID = std::move(displayUUID);
    state.setCurrentTarget(std::move(target));
}

}  // namespace halterby::ui
