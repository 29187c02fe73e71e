#pragma once

// The outline along the edge of the lock. Shown on every overlay tick while the border is on,
// so an unchanged border must cost next to nothing: `show` does nothing while the window is
// up with the same rectangle, colour and width.

#include <memory>
#include <optional>

#include "platform/OverlayWindows.h"

namespace halterby {

class BorderOverlayController {
public:
    explicit BorderOverlayController(OverlayWindows& windows) : windows_(windows) {}

    /// Outlines `rect` (global space): the stroke lies on its edge, half inside and half out.
    /// The window is made on the first call and kept.
    void show(const Rect& rect, const OverlayColor& color, double width);
    /// Takes the border away; what it last showed is kept.
    void hide();

    /// Distance from the window's edge to the outline, so the stroke never reaches the edge.
    [[nodiscard]] static double pad(double width);

    [[nodiscard]] const std::optional<Rect>& lastRect() const { return lastRect_; }
    [[nodiscard]] bool isVisible() const { return window_ && window_->isVisible(); }

private:
    OverlayWindows& windows_;
    std::unique_ptr<BorderWindow> window_;
    std::optional<Rect> lastRect_;
    std::optional<OverlayColor> lastColor_;
    std::optional<double> lastWidth_;
};

}  // namespace halterby
