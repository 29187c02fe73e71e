/*
 * Clips the protected rectangle to the screens, splits the area around it into bands and gives
 * each band one panel. Panels are reused by index across calls, and lastRect_ holds the clipped
 * rectangle so that a repeated call can return early.
 */
#include "overlays/ClickShieldOverlayController.h"

#include <algorithm>

#include "overlays/OverlayGeometry.h"

namespace halterby {

std::vector<Rect> ClickShieldOverlayController::shieldRects(const Rect& around, const Rect& within) {
    const Rect& p = around;
    const Rect& b = within;
    const Rect bands[] = {
        {b.minX(), b.minY(), b.width, p.minY() - b.minY()},
        {b.minX(), p.maxY(), b.width, b.maxY() - p.maxY()},
        {b.minX(), p.minY(), p.minX() - b.minX(), p.height},
        {p.maxX(), p.minY(), b.maxX() - p.maxX(), p.height},
    };
    std::vector<Rect> kept;
    for (const Rect& band : bands) {
        // A rectangle touching an edge leaves an empty band there. Around {100, 0, 300, 200}
        // within {0, 0, 1000, 800}, the band above has height 0 and is dropped, leaving three.
        if (band.width >= 1 && band.height >= 1) kept.push_back(band);
    }
    return kept;
}

void ClickShieldOverlayController::show(const Rect& protectedRect) {
    const Rect bounds = totalBounds(screens_);
    const Rect p = intersection(protectedRect, bounds);
    if (p.isEmpty()) {
        hide();
        return;
    }
    if (lastRect_ == p && allPanelsVisible()) return;
    const std::vector<Rect> bands = shieldRects(p, bounds);
    syncPanelCount(bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
        panels_[i]->place(bands[i]);
        panels_[i]->show();
    }
    lastRect_ = p;
}

void ClickShieldOverlayController::hide() {
    for (const auto& panel : panels_) panel->hide();
    lastRect_.reset();
}

void ClickShieldOverlayController::syncPanelCount(std::size_t count) {
    while (panels_.size() < count) panels_.push_back(windows_.makeShieldPanel());
    while (panels_.size() > count) {
        panels_.back()->hide();
        panels_.pop_back();
    }
}

bool ClickShieldOverlayController::allPanelsVisible() const {
    // True with no panels, so a rectangle that fills the screens, and needs no bands, still counts
    // as already shown.
    return std::all_of(panels_.begin(), panels_.end(), [](const auto& panel) { return panel->isVisible(); });
}

}  // namespace halterby
