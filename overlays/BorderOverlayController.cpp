/*
 * Places a border window around a rectangle and skips the work when nothing differs from the last
 * call. A changed call goes through `outline`, which pulls sides off the monitor's edges, then
 * grows the result by `pad` to get the window's frame. Hiding keeps the window and the last
 * values, yet the next `show` draws again because visibility is part of the comparison.
 */
#include "overlays/BorderOverlayController.h"

#include <algorithm>
#include <cmath>

namespace halterby {

double BorderOverlayController::pad(double width) {
    return std::max(2 * width, 2.0);
}

Rect BorderOverlayController::outline(const Rect& rect, double width,
                                      const std::vector<ScreenInfo>& screens) {
    const ScreenInfo* home = nullptr;
    double homeArea = 0;
    for (const ScreenInfo& screen : screens) {
        const Rect shared = intersection(screen.frame, rect);
        const double area = shared.isEmpty() ? 0 : shared.width * shared.height;
        // Strictly greater, so a screen without overlap never wins and a tie keeps the earlier
        // one.
        if (area > homeArea) {
            home = &screen;
            homeArea = area;
        }
    }
    if (home == nullptr) return rect;
    const double half = width / 2;
    const Rect& s = home->frame;
    const auto near = [half](double a, double b) { return std::abs(a - b) <= half; };
    double left = rect.minX();
    double top = rect.minY();
    double right = rect.maxX();
    double bottom = rect.maxY();
    // With width 4 and a screen starting at 0, a left side at 1 moves to 2.
    if (near(left, s.minX())) left = s.minX() + half;
    if (near(top, s.minY())) top = s.minY() + half;
    if (near(right, s.maxX())) right = s.maxX() - half;
    if (near(bottom, s.maxY())) bottom = s.maxY() - half;
    return {left, top, std::max(right - left, 0.0), std::max(bottom - top, 0.0)};
}

void BorderOverlayController::show(const Rect& rect, const OverlayColor& color, double width) {
    if (lastRect_ == rect && lastWidth_ == width && lastColor_ == color && isVisible()) return;
    const double p = pad(width);
    // Read only when something changed: the tick asks 30 times a second.
    const Rect edge = screens_ != nullptr ? outline(rect, width, screens_->screens()) : rect;
    const Rect frame{edge.x - p, edge.y - p, edge.width + 2 * p, edge.height + 2 * p};
    if (!window_) window_ = windows_.makeBorderWindow();
    window_->place(frame);
    window_->draw({color, width, p});
    // The rectangle as passed in, not `edge`, since the early return compares it with the next
    // caller's.
    lastRect_ = rect;
    lastColor_ = color;
    lastWidth_ = width;
    window_->show();
}

void BorderOverlayController::hide() {
    if (window_) window_->hide();
}

}  // namespace halterby
