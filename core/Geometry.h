#pragma once

// The cursor clamp, the flip between global space (y down) and screen space (y up), and the
// choice of the screen that holds most of a rectangle.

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

    /// Flips a rectangle between the two spaces by the primary screen's height (0 without
    /// screens). The flip is its own inverse; the result has a non-negative size.
    [[nodiscard]] static Rect flip(const Rect& rect, double primaryHeight) {
        return {rect.x, primaryHeight - rect.maxY(), std::fabs(rect.width), std::fabs(rect.height)};
    }

    /// Height of the primary screen, read afresh; 0 when there is no screen.
    [[nodiscard]] double primaryHeight() const;
    [[nodiscard]] Rect cgRect(const Rect& fromAppKit) const { return flip(fromAppKit, primaryHeight()); }
    [[nodiscard]] Rect appKitRect(const Rect& fromCG) const { return flip(fromCG, primaryHeight()); }
    /// Flips a single point: (x, H − y).
    [[nodiscard]] Point flipPoint(Point point) const { return {point.x, primaryHeight() - point.y}; }

    /// The screen holding the largest part of `rect` (global space); the earlier screen wins
    /// a tie; the main screen, which may be absent, when none overlaps it.
    [[nodiscard]] std::optional<ScreenInfo> screenContainingCGRect(const Rect& rect) const;

private:
    const ScreenSource& screens_;
};

}  // namespace halterby
