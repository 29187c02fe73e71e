/*
 * Finds the screen for a rectangle by comparing overlap areas in one pass over the screen list.
 */
#include "core/Geometry.h"

namespace halterby {

std::optional<ScreenInfo> Geometry::screenContainingCGRect(const Rect& rect) const {
    const auto all = screens_.screens();
    std::optional<ScreenInfo> best;
    double bestArea = 0;
    for (const ScreenInfo& screen : all) {
        const Rect common = intersection(screen.frame, rect);
        const double area = common.isEmpty() ? 0.0 : common.width * common.height;
        // Strictly greater, starting from zero: a screen with no overlap never becomes best, and
        // an equal area later changes nothing.
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (best) return best;
    return screens_.mainScreen();
}

}  // namespace halterby
