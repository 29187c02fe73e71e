#pragma once

// Takes every click outside a protected rectangle: up to four click-swallowing panels tile the
// screens around it. Shown on every overlay tick while the shield is wanted; an unchanged
// shield costs a union of the screens, an intersection, a comparison and a visibility query
// per panel.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "platform/OverlayWindows.h"
#include "platform/ScreenSource.h"

namespace halterby {

class ClickShieldOverlayController {
public:
    ClickShieldOverlayController(OverlayWindows& windows, const ScreenSource& screens)
        : windows_(windows), screens_(screens) {}

    /// Shields everything on the screens outside `protectedRect` (global space). A rectangle
    /// with no area on any screen hides the shield instead.
    void show(const Rect& protectedRect);
    /// Takes the shield away; the panels are kept for the next `show`.
    void hide();

    /// The bands of `within` outside `around`, in the order above, below, left, right; a band
    /// less than 1 point wide or high is left out. Above and below span the whole width, left
    /// and right only the height of `around`, so the bands never overlap.
    [[nodiscard]] static std::vector<Rect> shieldRects(const Rect& around, const Rect& within);

    [[nodiscard]] const std::optional<Rect>& lastRect() const { return lastRect_; }
    [[nodiscard]] std::size_t panelCount() const { return panels_.size(); }

private:
    /// Makes or drops panels until there are `count`; dropped ones are hidden first.
    void syncPanelCount(std::size_t count);
    [[nodiscard]] bool allPanelsVisible() const;

    OverlayWindows& windows_;
    const ScreenSource& screens_;
    std::vector<std::unique_ptr<ShieldPanel>> panels_;
    std::optional<Rect> lastRect_;  // the protected rectangle as clipped to the screens
};

}  // namespace halterby
