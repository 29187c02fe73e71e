#pragma once

// The drag-to-select region picker as plain logic: it covers the bounding box of every screen,
// turns a drag into a rectangle, says what the picker window shows at each moment (the
// selection, its size label and where that goes), and ends exactly once per opening, with the
// rectangle in global space, or with nothing for Escape, a click or a drag smaller than
// 16 × 16 points. The window that shows it and forwards the pointer and keys is a backend's.

#include <functional>
#include <optional>
#include <string>

#include "platform/GeometryTypes.h"
#include "platform/ScreenSource.h"

namespace halterby {

class RegionPickerController {
public:
    /// Called once per begin() that ends: the drawn rectangle in global space, or nothing when
    /// the user cancelled.
    using Completion = std::function<void(std::optional<Rect>)>;

    /// A selection narrower or lower than this is taken for a click.
    static constexpr double minimumSide = 16;
    /// The size label floats this far above the selection (its centre)...
    static constexpr double labelLift = 16;
    /// ...but its centre never comes closer than this to the top of the picker.
    static constexpr double labelTopLimit = 20;
    /// The hint's top edge, below the top of the picker.
    static constexpr double hintTop = 24;

    RegionPickerController(const ScreenSource& screens, Completion completion);
    RegionPickerController(const RegionPickerController&) = delete;
    RegionPickerController& operator=(const RegionPickerController&) = delete;

    /// Opens the picker over the bounding box of every screen and gives that box (global
    /// space), which the window covers. Opening an open picker cancels the running pick first.
    Rect begin();
    [[nodiscard]] bool isOpen() const { return isOpen_; }
    /// The picker's frame in global space, as begin() gave it.
    [[nodiscard]] const Rect& frame() const { return frame_; }

    // The interaction, in view coordinates (origin at the picker window's top-left corner, y
    // down). Ignored while the picker is closed.

    /// The drag moved (a press counts as a drag that has not moved yet).
    void dragChanged(Point start, Point current);
    /// The button went up: the picker ends with the rectangle, or cancels when it is too small.
    void dragEnded(Point start, Point end);
    /// Escape, or the window went away: the picker ends with nothing.
    void cancel();

    /// The selection being dragged, in view coordinates; nothing before a drag.
    [[nodiscard]] std::optional<Rect> currentRect() const;
    /// The rectangle between two corners, whichever way the drag went.
    [[nodiscard]] static Rect rectBetween(Point a, Point b);
    /// True when `rect` is at least minimumSide each way.
    [[nodiscard]] static bool isLargeEnough(const Rect& rect);
    /// "640 × 480": the size in whole points, truncated toward zero.
    [[nodiscard]] static std::string sizeLabel(const Rect& selection);
    /// Where the size label's centre goes for `selection` (view coordinates): above the
    /// selection's middle, never above labelTopLimit, and moved in from the sides so that a
    /// label `labelWidth` wide stays inside a view `viewWidth` wide.
    [[nodiscard]] static Point sizeLabelCentre(const Rect& selection, double labelWidth, double viewWidth);
    /// A rectangle in view coordinates, in global space.
    [[nodiscard]] Rect toGlobal(const Rect& view) const;

private:
    void finish(std::optional<Rect> global);

    const ScreenSource& screens_;
    Completion completion_;
    Rect frame_;
    bool isOpen_ = false;
    std::optional<Point> dragStart_;
    std::optional<Point> dragCurrent_;
};

}  // namespace halterby
