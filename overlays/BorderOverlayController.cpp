/*
 * Keeps one border window and redraws it only when the rectangle, colour or width changes, or when
 * it is no longer visible.
 */
#include "overlays/BorderOverlayController.h"

#include <algorithm>

namespace halterby {

double BorderOverlayController::pad(double width) {
    // Half the stroke lies outside the outline, so width 4 reaches out 2 and gets 8; widths below
    // 1 still get 2.
    return std::max(2 * width, 2.0);
}

void BorderOverlayController::show(const Rect& rect, const OverlayColor& color, double width) {
    if (lastRect_ == rect && lastWidth_ == width && lastColor_ == color && isVisible()) return;
    const double p = pad(width);
    const Rect frame{rect.x - p, rect.y - p, rect.width + 2 * p, rect.height + 2 * p};
    if (!window_) window_ = windows_.makeBorderWindow();
    window_->place(frame);
    window_->draw({color, width, p});
    lastRect_ = rect;
    lastColor_ = color;
    lastWidth_ = width;
    window_->show();
}

void BorderOverlayController::hide() {
    if (window_) window_->hide();
}

}  // namespace halterby
