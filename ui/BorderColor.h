#pragma once

// The border colour as stored (sRGB components and opacity, each 0 to 1) and as Qt draws it.

#include <QColor>

#include "model/Settings.h"

namespace halterby::ui {

/// The colour to store for one the user picked: its sRGB components and alpha. A colour with
/// no sRGB form (invalid, or an extended-range colour outside the sRGB gamut) gives opaque
/// pure blue.
[[nodiscard]] ColorRGBA colorRGBA(const QColor& picked);
/// The stored colour to show and draw.
[[nodiscard]] QColor qColor(const ColorRGBA& color);

}  // namespace halterby::ui
