/*
 * Turns the current settings and rectangles into one show or hide call per overlay and keeps no
 * state of its own. Hide is repeated on each call while an overlay is unwanted, so it must
 * tolerate being called when nothing is up.
 */
#include "overlays/OverlayTick.h"

namespace halterby {

void updateOverlays(const Settings& settings, const std::optional<Rect>& overlayRect,
                    const std::optional<Rect>& clickShieldRect, Overlays overlays) {
    if (clickShieldRect) {
        overlays.shield.show(*clickShieldRect);
    } else {
        overlays.shield.hide();
    }
    if (settings.dimOverlayEnabled && overlayRect) {
        overlays.dim.show(*overlayRect, settings.dimOverlayOpacity);
    } else {
        overlays.dim.hide();
    }
    if (settings.borderOverlayEnabled && overlayRect) {
        const ColorRGBA& c = settings.borderColor;
        overlays.border.show(*overlayRect, {c.red, c.green, c.blue, c.alpha}, settings.borderWidth);
    } else {
        overlays.border.hide();
    }
}

}  // namespace halterby
