#pragma once

// Keeps the border, the dimming and the click shield showing what the settings and AppState's
// rectangles say. A tick runs on the next turn of the loop after any of them changed, so the
// overlays follow at once; a slow tick besides puts back whatever the desktop took away. A
// steady 30 Hz tick would follow no faster, and waking the loop that often costs close to one
// percent of a core while nothing moves.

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
    static constexpr Seconds safetyInterval{1.0};

    OverlayDriver(AppState& state, OverlayWindows& windows, const ScreenSource& screens, MainQueue& queue)
        : state_(state),
          queue_(queue),
          dim_(windows, screens),
          border_(windows, screens),
          shield_(windows, screens) {}
    OverlayDriver(const OverlayDriver&) = delete;
    OverlayDriver& operator=(const OverlayDriver&) = delete;

    /// Starts (or restarts) following the settings and the rectangles, with one tick at once;
    /// it goes on until this driver goes.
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
    /// Runs one tick on the next turn of the loop, however many changes come before it.
    void scheduleUpdate();

    WorkHandle timer_;
    Subscription settingsChanges_;
    Subscription overlayRectChanges_;
    Subscription clickShieldRectChanges_;
    bool isUpdateScheduled_ = false;
    LifetimeToken lifetime_;
};

}  // namespace halterby::app
