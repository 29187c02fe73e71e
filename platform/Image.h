#pragma once

#include <cstdint>
#include <vector>

namespace halterby {

/// A picture held by value: `width` × `height` pixels, row by row from the top, each pixel
/// 0xAARRGGBB with the colour premultiplied by alpha.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    /// An image of one colour.
    [[nodiscard]] static Image filled(int width, int height, std::uint32_t pixel) {
        const auto count =
            width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
        return {width, height, std::vector<std::uint32_t>(count, pixel)};
    }
    friend bool operator==(const Image&, const Image&) = default;
};

}  // namespace halterby
