#pragma once

// The one place that turns global space (origin at the primary monitor's top-left corner, in
// the X server's pixels) into Qt's screen coordinates and back. Qt counts in device-independent
// pixels: on a scaled desktop (Xft.dpi 192 makes a factor of 2) one of them is several of the
// server's. Qt keeps each screen's top-left corner where the server has it and scales from there.

#include <QPoint>
#include <QRect>

#include "platform/GeometryTypes.h"

namespace halterby::ui {

/// Where the global origin lies in the X server's root window: the primary screen's top-left.
[[nodiscard]] QPoint globalOriginInQt();
/// How many of the server's pixels one of Qt's takes on the primary screen (1 unless scaled).
[[nodiscard]] double desktopScale();
/// A global-space rectangle in Qt's coordinates, its edges truncated to whole pixels.
[[nodiscard]] QRect toQt(const Rect& global);

}  // namespace halterby::ui
