#pragma once

// Resizing pictures for thumbnails.

#include "platform/Image.h"

namespace halterby::x11 {

/// `source` scaled to fit inside `width` × `height` with its proportions kept, centred, the
/// margins transparent. Reducing averages the covered pixels (a box filter); enlarging
/// interpolates between neighbours (bilinear). An empty source gives a transparent picture;
/// a size without area gives an empty one.
[[nodiscard]] Image scaleToFit(const Image& source, int width, int height);

}  // namespace halterby::x11
