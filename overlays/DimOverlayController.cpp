/*
 * Sizes and paints one window over the screens, passing the same bounds to placing and drawing.
 * Clearing lastRect_ on hide is enough to force a repaint, although lastOpacity_ keeps its value.
 */
#include "overlays/DimOverlayController.h"

#include "overlays/OverlayGeometry.h"

namespace halterby {

void DimOverlayController::show(const Rect& rect, double opacity) {
    if (lastRect_ == rect && opacity == lastOpacity_ && isVisible()) return;
    const Rect bounds = totalBounds(screens_);
    if (!window_) window_ = windows_.makeDimWindow();
    window_->place(bounds);
    window_->draw({rect, bounds, opacity});
    lastRect_ = rect;
    lastOpacity_ = opacity;
    window_->show();
}

void DimOverlayController::hide() {
    if (!window_) return;
    window_->hide();
    lastRect_.reset();
}

}  // namespace halterby
