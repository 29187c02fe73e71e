#include "overlays/OverlayGeometry.h"

#include <algorithm>

namespace halterby {

Rect totalBounds(const ScreenSource& screens) {
    const auto all = screens.screens();
    if (all.empty()) return {};
    // Starting from the first screen rather than an empty rectangle keeps the origin out of the
    // union. Frames {-1280, 0, 1280, 1024} and {0, 0, 1920, 1080} give {-1280, 0, 3200, 1080}.
    Rect bounds = all.front().frame.standardized();
    for (const ScreenInfo& screen : all) {
        const Rect frame = screen.frame.standardized();
        const double x0 = std::min(bounds.x, frame.x);
        const double y0 = std::min(bounds.y, frame.y);
        const double x1 = std::max(bounds.maxX(), frame.maxX());
        const double y1 = std::max(bounds.maxY(), frame.maxY());
        bounds = {x0, y0, x1 - x0, y1 - y0};
    }
    return bounds;
}

}  // namespace halterby
