#pragma once

// What the overlays cover: the smallest rectangle holding every screen.

#include "platform/GeometryTypes.h"
#include "platform/ScreenSource.h"

namespace halterby {

/// The union of every screen's frame (global space), read afresh; an empty rectangle at the
/// origin without screens.
[[nodiscard]] Rect totalBounds(const ScreenSource& screens);

}  // namespace halterby
