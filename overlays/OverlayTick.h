#pragma once

// One overlay tick: the overlays made to show what the lock and the settings say now. Run 30
// times a second; the controllers skip whatever has not changed, so a tick with nothing new
// costs a few comparisons.

#include <optional>

#include "model/Settings.h"
#include "overlays/BorderOverlayController.h"
#include "overlays/ClickShieldOverlayController.h"
#include "overlays/DimOverlayController.h"

namespace halterby {

struct Overlays {
    DimOverlayController& dim;
    BorderOverlayController& border;
    ClickShieldOverlayController& shield;
};

/// The shield follows `clickShieldRect` alone; dimming and the border follow `overlayRect`
/// while their settings are on. In that order, so the shield is up before anything is drawn.
void updateOverlays(const Settings& settings, const std::optional<Rect>& overlayRect,
                    const std::optional<Rect>& clickShieldRect, Overlays overlays);

}  // namespace halterby
