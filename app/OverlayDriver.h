#pragma once

// The overlay tick: 30 times a second the border, the dimming and the click shield are made
// to show what the settings and AppState's rectangles say. The controllers skip whatever did
// not change, so an idle tick costs a few comparisons.

#include "core/AppState.h"
#include "overlays/BorderOverlayController.h"
#include "overlays/ClickShieldOverlayController.h"
#include "overlays/DimOverlayController.h"
#include "platform/LifetimeToken.h"
#include "platform/MainQueue.h"
#include "platform/OverlayWindows.h"
#include "platform/ScreenSource.h"

namespace halterby::app {

class OverlayDriver {
public:
    static constexpr Seconds tickInterval{1.0 / 30.0};

    OverlayDriver(AppState& state, OverlayWindows& windows, const ScreenSource& screens, MainQueue& queue)
        : state_(state), queue_(queue), dim_(windows, screens), border_(windows), shield_(windows, screens) {}
    OverlayDriver(const OverlayDriver&) = delete;
    OverlayDriver& operator=(const OverlayDriver&) = delete;

    /// Starts (or restarts) the tick; it runs until this driver goes.
    void start();
    /// One tick's work, at once.
    void update();

    [[nodiscard]] const DimOverlayController& dim() const { return dim_; }
    [[nodiscard]] const BorderOverlayController& border() const { return border_; }
    [[nodiscard]] const ClickShieldOverlayController& shield() const { return shield_; }

private:
    AppState& state_;
    MainQueue& queue_;
    DimOverlayController dim_;
    BorderOverlayController border_;
    ClickShieldOverlayController shield_;
    WorkHandle timer_;
    LifetimeToken lifetime_;
};

}  // namespace halterby::app
