#include "app/OverlayDriver.h"

#include "overlays/OverlayTick.h"

namespace halterby::app {

void OverlayDriver::start() {
    timer_ = queue_.repeatEvery(
        tickInterval, lifetime_.guard([this] { queue_.post(lifetime_.guard([this] { update(); })); }));
}

void OverlayDriver::update() {
    updateOverlays(state_.settingsStore.settings(), state_.overlayRect.get(), state_.clickShieldRect.get(),
                   {dim_, border_, shield_});
}

}  // namespace halterby::app
