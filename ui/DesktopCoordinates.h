#pragma once

// The one place that turns global space (origin at the primary monitor's top-left corner) into
// Qt's screen coordinates (the X root window's, in device-independent pixels) and back.

#include <QPoint>
#include <QRect>

#include "platform/GeometryTypes.h"

namespace halterby::ui {

/// Where the global origin lies in Qt's coordinates: the primary screen's top-left corner.
[[nodiscard]] QPoint globalOriginInQt();
/// A global-space rectangle in Qt's coordinates, its edges truncated to whole pixels.
[[nodiscard]] QRect toQt(const Rect& global);

}  // namespace halterby::ui
