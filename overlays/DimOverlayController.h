#pragma once

// Darkens everything outside the lock: one window over all screens with a clear hole. Shown
// on every overlay tick while dimming is on; an unchanged overlay costs two comparisons and a
// visibility query.

#include <memory>
#include <optional>

#include "platform/OverlayWindows.h"
#include "platform/ScreenSource.h"

namespace halterby {

class DimOverlayController {
public:
    DimOverlayController(OverlayWindows& windows, const ScreenSource& screens)
        : windows_(windows), screens_(screens) {}

    /// Darkens all screens at `opacity` except `rect` (global space). The window is made on
    /// the first call and kept; the screens are read again whenever something changed.
    void show(const Rect& rect, double opacity);
    /// Takes the dimming away and forgets the rectangle, so the next `show` draws again.
    void hide();

    [[nodiscard]] const std::optional<Rect>& lastRect() const { return lastRect_; }
    [[nodiscard]] bool isVisible() const { return window_ && window_->isVisible(); }

private:
    OverlayWindows& windows_;
    const ScreenSource& screens_;
    std::unique_ptr<DimWindow> window_;
    std::optional<Rect> lastRect_;
    double lastOpacity_ = 0;
};

}  // namespace halterby
