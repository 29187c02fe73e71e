#include "app/OverlayDriver.h"

#include "overlays/OverlayTick.h"

namespace halterby::app {

void OverlayDriver::start() {
    settingsChanges_ = state_.settingsStore.subscribe([this](const Settings&) { scheduleUpdate(); });
    overlayRectChanges_ = state_.overlayRect.subscribe([this](const auto&) { scheduleUpdate(); });
    clickShieldRectChanges_ = state_.clickShieldRect.subscribe([this](const auto&) { scheduleUpdate(); });
    // The slow tick runs on a turn of its own, so it does its work there rather than post it;
    // with a tick already on its way it has nothing to add.
    timer_ = queue_.repeatEvery(safetyInterval, lifetime_.guard([this] {
        if (!isUpdateScheduled_) update();
    }));
    update();
}

void OverlayDriver::scheduleUpdate() {
    if (isUpdateScheduled_) return;
    isUpdateScheduled_ = true;
    queue_.post(lifetime_.guard([this] {
        // Cleared before the work, so a change that update() itself causes posts another tick
        // instead of being dropped.
        isUpdateScheduled_ = false;
        update();
    }));
}

void OverlayDriver::update() {
    updateOverlays(state_.settingsStore.settings(), state_.overlayRect.get(), state_.clickShieldRect.get(),
                   {dim_, border_, shield_});
}

}  // namespace halterby::app
