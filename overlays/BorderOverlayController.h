#pragma once

// The outline along the edge of the lock. Shown on every overlay tick while the border is on,
// so an unchanged border must cost next to nothing: `show` does nothing while the window is
// up with the same rectangle, colour and width.

#include <memory>
#include <optional>
#include <vector>

#include "platform/OverlayWindows.h"
#include "platform/ScreenSource.h"

namespace halterby {

class BorderOverlayController {
public:
    explicit BorderOverlayController(OverlayWindows& windows) : windows_(windows) {}
    /// With the monitors known, an edge of the lock that lies on an edge of its monitor (a
    /// maximised window, a full-screen game, a whole display) has its stroke drawn inside, so
    /// none of it spills onto the monitor beside.
    BorderOverlayController(OverlayWindows& windows, const ScreenSource& screens)
        : windows_(windows), screens_(&screens) {}

    /// Outlines `rect` (global space): the stroke lies on its edge, half inside and half out,
    /// except where that edge lies on its monitor's edge. The window is made on the first call
    /// and kept.
    void show(const Rect& rect, const OverlayColor& color, double width);
    /// The rectangle whose edge the stroke of `width` follows for `rect`: `rect` itself, with
    /// each side that lies within half a stroke of an edge of the screen holding most of it
    /// moved inside by half a stroke.
    [[nodiscard]] static Rect outline(const Rect& rect, double width, const std::vector<ScreenInfo>& screens);
    /// Takes the border away; what it last showed is kept.
    void hide();

    /// Distance from the window's edge to the outline, so the stroke never reaches the edge.
    [[nodiscard]] static double pad(double width);

    [[nodiscard]] const std::optional<Rect>& lastRect() const { return lastRect_; }
    [[nodiscard]] bool isVisible() const { return window_ && window_->isVisible(); }

private:
    OverlayWindows& windows_;
    const ScreenSource* screens_ = nullptr;
    std::unique_ptr<BorderWindow> window_;
    std::optional<Rect> lastRect_;
    std::optional<OverlayColor> lastColor_;
    std::optional<double> lastWidth_;
};

}  // namespace halterby
