#pragma once

// Points and rectangles in points (one point = one X11 pixel). Which space a value is in is
// stated where it is passed: the global space (origin at the primary monitor's top-left, y
// down) unless a name says screen space (origin at the primary monitor's bottom-left, y up).

#include <algorithm>
#include <cmath>

namespace halterby {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    [[nodiscard]] Point origin() const { return {x, y}; }
    [[nodiscard]] Size size() const { return {width, height}; }
    /// Largest x and y edges of the rectangle taken with a non-negative size.
    [[nodiscard]] double maxX() const { return std::max(x, x + width); }
    [[nodiscard]] double maxY() const { return std::max(y, y + height); }
    [[nodiscard]] double minX() const { return std::min(x, x + width); }
    [[nodiscard]] double minY() const { return std::min(y, y + height); }
    /// The same area with a non-negative width and height.
    [[nodiscard]] Rect standardized() const { return {minX(), minY(), std::fabs(width), std::fabs(height)}; }
    [[nodiscard]] bool isEmpty() const { return !(width > 0) || !(height > 0); }

    friend bool operator==(const Rect&, const Rect&) = default;
};

/// The common area of two rectangles; an empty rectangle when they do not overlap.
[[nodiscard]] inline Rect intersection(const Rect& a, const Rect& b) {
    const Rect s = a.standardized();
    const Rect t = b.standardized();
    const double x0 = std::max(s.x, t.x);
    const double y0 = std::max(s.y, t.y);
    const double x1 = std::min(s.maxX(), t.maxX());
    const double y1 = std::min(s.maxY(), t.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace halterby
