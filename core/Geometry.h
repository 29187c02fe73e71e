#pragma once

// The cursor clamp and the choice of the screen that holds most of a rectangle, both in global
// space (y down, the primary monitor's top-left corner at (0, 0)).

#include <optional>

#include "platform/GeometryTypes.h"
#include "platform/ScreenSource.h"

namespace halterby {

class Geometry {
public:
    explicit Geometry(const ScreenSource& screens) : screens_(screens) {}

    /// The nearest point the cursor may occupy inside `rect`: the left and top edges are
    /// reachable, the right and bottom ones stop one point short. An empty or inverted
    /// rectangle confines nothing (the point comes back unchanged).
    [[nodiscard]] static Point clamp(Point point, const Rect& rect) {
        if (!(rect.width > 0) || !(rect.height > 0)) return point;
        const double maxX = rect.x + std::max(rect.width - 1, 0.0);
        const double maxY = rect.y + std::max(rect.height - 1, 0.0);
        return {std::min(std::max(point.x, rect.x), maxX), std::min(std::max(point.y, rect.y), maxY)};
    }

    /// The screen holding the largest part of `rect` (global space); the earlier screen wins
    /// a tie; the main screen, which may be absent, when none overlaps it.
    [[nodiscard]] std::optional<ScreenInfo> screenContainingCGRect(const Rect& rect) const;

private:
    const ScreenSource& screens_;
};

}  // namespace halterby
