/*
 * Scales a 32-bit image to fit a given size with its proportions kept, centred on a background of
 * zero pixels. The weights for columns and rows are worked out once each, then applied in two
 * passes, first across and then down. Shrinking averages the covered input pixels; enlarging
 * blends the two nearest.
 */
#include "platform/x11/ImageScaling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace halterby::x11 {

namespace {

struct Tap {
    int index;
    float weight;
};

/// For each of `to` output positions, the input positions (of `from`) it takes and their
/// weights, which add up to 1.
std::vector<std::vector<Tap>> filterTaps(int from, int to) {
    std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(to));
    const double ratio = double(from) / double(to);
    for (int i = 0; i < to; ++i) {
        auto& out = taps[static_cast<std::size_t>(i)];
        if (from >= to) {
            // The output pixel covers [begin, end) of the input; each input pixel counts by
            // how much of it is covered.
            const double begin = i * ratio;
            // Taking 3 pixels to 2 gives a ratio of 1.5: output 0 covers [0, 1.5), so input 0
            // weighs 2/3 and input 1 weighs 1/3.
            const double end = (i + 1) * ratio;
            for (int j = int(std::floor(begin)); j < int(std::ceil(end)) && j < from; ++j) {
                const double covered = std::min(end, double(j + 1)) - std::max(begin, double(j));
                if (covered > 0) out.push_back({j, float(covered / ratio)});
            }
        } else {
            // Pixel centres lie at half positions, hence the two halves. Taking 2 pixels to 4,
            // output 1 lands at 0.25 and blends 0.75 of input 0 with 0.25 of input 1; output 0
            // would land at -0.25 and is clamped to the edge.
            const double centre = std::clamp((i + 0.5) * ratio - 0.5, 0.0, double(from - 1));
            const int left = int(std::floor(centre));
            const auto t = float(centre - left);
            out.push_back({left, 1 - t});
            if (t > 0 && left + 1 < from) out.push_back({left + 1, t});
        }
    }
    return taps;
}

using Pixel = std::array<float, 4>;  // a, r, g, b

Pixel unpack(std::uint32_t p) {
    return {float(p >> 24), float((p >> 16) & 0xff), float((p >> 8) & 0xff), float(p & 0xff)};
}

std::uint32_t pack(const Pixel& p) {
    std::uint32_t out = 0;
    for (const float channel : p) {
        // Shifts channels in from the top in the order unpack reads them. The clamp keeps a sum
        // that float error has pushed out of range from spilling into the neighbouring channel.
        out = (out << 8) | static_cast<std::uint32_t>(std::clamp(std::lround(channel), 0L, 255L));
    }
    return out;
}

}  // namespace

Image scaleToFit(const Image& source, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    Image out = Image::filled(width, height, 0);
    // A source with no area, or with fewer pixels than its size claims, yields the blank image at
    // the full requested size.
    if (source.width <= 0 || source.height <= 0 ||
        source.pixels.size() < std::size_t(source.width) * std::size_t(source.height)) {
        return out;
    }
    // The smaller factor makes both sides fit: 200x100 into 50x50 scales by 0.25 to 50x25.
    const double scale = std::min(double(width) / source.width, double(height) / source.height);
    const int fitWidth = std::clamp(int(std::lround(source.width * scale)), 1, width);
    // At least one pixel stays: 1000x1 into 10x10 scales by 0.01, and the height would otherwise
    // round to 0.
    const int fitHeight = std::clamp(int(std::lround(source.height * scale)), 1, height);
    const auto columns = filterTaps(source.width, fitWidth);
    const auto rows = filterTaps(source.height, fitHeight);

    // Rows first, into a buffer as tall as the source and as wide as the result.
    std::vector<Pixel> across(std::size_t(source.height) * std::size_t(fitWidth));
    for (int y = 0; y < source.height; ++y) {
        const std::uint32_t* in = &source.pixels[std::size_t(y) * std::size_t(source.width)];
        for (int x = 0; x < fitWidth; ++x) {
            Pixel sum{};
            for (const Tap& tap : columns[std::size_t(x)]) {
                const Pixel p = unpack(in[tap.index]);
                for (std::size_t c = 0; c < 4; ++c) sum[c] += p[c] * tap.weight;
            }
            across[std::size_t(y) * std::size_t(fitWidth) + std::size_t(x)] = sum;
        }
    }
    const int left = (width - fitWidth) / 2;
    // Integer division puts an odd spare row at the bottom: 25 rows in 50 leave 12 above and 13
    // below.
    const int top = (height - fitHeight) / 2;
    for (int y = 0; y < fitHeight; ++y) {
        std::uint32_t* row = &out.pixels[std::size_t(y + top) * std::size_t(width) + std::size_t(left)];
        for (int x = 0; x < fitWidth; ++x) {
            Pixel sum{};
            for (const Tap& tap : rows[std::size_t(y)]) {
                // The tap's index is a source row here, while `x` is already a column of the
                // result.
                const Pixel& p = across[std::size_t(tap.index) * std::size_t(fitWidth) + std::size_t(x)];
                for (std::size_t c = 0; c < 4; ++c) sum[c] += p[c] * tap.weight;
            }
            row[x] = pack(sum);
        }
    }
    return out;
}

}  // namespace halterby::x11
