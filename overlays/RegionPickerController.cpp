/*
 * Runs a pick from begin() through drag updates to finish(), which closes the picker and reports
 * the result. Drag points stay in view coordinates until the end, when the frame stored by begin()
 * shifts them to global space.
 */
#include "overlays/RegionPickerController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "overlays/OverlayGeometry.h"

namespace halterby {

RegionPickerController::RegionPickerController(const ScreenSource& screens, Completion completion)
    : screens_(screens), completion_(std::move(completion)) {}

Rect RegionPickerController::begin() {
    // The running pick must report its end before the new frame and state are set, so the
    // completion can run inside begin().
    if (isOpen_) cancel();
    frame_ = totalBounds(screens_);
    dragStart_.reset();
    dragCurrent_.reset();
    isOpen_ = true;
    return frame_;
}

void RegionPickerController::dragChanged(Point start, Point current) {
    if (!isOpen_) return;
    // The first start point holds for the whole drag; later ones are ignored.
    if (!dragStart_) dragStart_ = start;
    dragCurrent_ = current;
}

void RegionPickerController::dragEnded(Point start, Point end) {
    if (!isOpen_) return;
    // A release with no earlier dragChanged falls back to its own start point.
    const Point from = dragStart_.value_or(start);
    dragStart_.reset();
    dragCurrent_.reset();
    const Rect drawn = rectBetween(from, end);
    if (!isLargeEnough(drawn)) {
        finish(std::nullopt);
        return;
    }
    finish(toGlobal(drawn));
}

void RegionPickerController::cancel() {
    if (!isOpen_) return;
    dragStart_.reset();
    dragCurrent_.reset();
    finish(std::nullopt);
}

std::optional<Rect> RegionPickerController::currentRect() const {
    if (!dragStart_ || !dragCurrent_) return std::nullopt;
    return rectBetween(*dragStart_, *dragCurrent_);
}

Rect RegionPickerController::rectBetween(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(a.x - b.x), std::fabs(a.y - b.y)};
}

bool RegionPickerController::isLargeEnough(const Rect& rect) {
    return rect.width >= minimumSide && rect.height >= minimumSide;
}

std::string RegionPickerController::sizeLabel(const Rect& selection) {
    const auto whole = [](double value) { return std::to_string(static_cast<long long>(std::trunc(value))); };
    return whole(selection.width) + " \u00D7 " + whole(selection.height);
}

Point RegionPickerController::sizeLabelCentre(const Rect& selection, double labelWidth, double viewWidth) {
    // A 100-wide label over a selection at x 0, width 40, in an 800-wide view moves from 20 to 50.
    // With the selection at y 30, the lift gives 14, which is raised to 20.
    double x = selection.x + selection.width / 2;
    // A label wider than the view cannot fit either way; it stays on the selection.
    if (labelWidth < viewWidth) x = std::clamp(x, labelWidth / 2, viewWidth - labelWidth / 2);
    return {x, std::max(selection.y - labelLift, labelTopLimit)};
}

// With the frame at x -1280, view x 100 becomes -1180.
Rect RegionPickerController::toGlobal(const Rect& view) const {
    return {view.x + frame_.x, view.y + frame_.y, view.width, view.height};
}

void RegionPickerController::finish(std::optional<Rect> global) {
    // Closed before the completion runs, so a begin() from inside it opens afresh instead of
    // cancelling this pick and reporting twice.
    isOpen_ = false;
    // The completion may start the next pick or destroy this controller, so it runs from a
    // copy and nothing comes after it.
    if (const Completion done = completion_) done(global);
}

}  // namespace halterby
