#pragma once

// Small still pictures of windows, keyed by window number. Keeps the latest picture of every
// window it captured until the owner empties the cache; at most one capture per window runs
// at a time.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/GeometryTypes.h"
#include "platform/Image.h"
#include "platform/LifetimeToken.h"
#include "platform/WindowCapture.h"

namespace halterby {

class WindowThumbnailService {
public:
    using Completion = std::function<void(std::optional<Image>)>;

    /// No side of a thumbnail is ever below this many pixels.
    static constexpr int minimumSide = 64;

    struct PixelSize {
        int width = 0;
        int height = 0;
        friend bool operator==(const PixelSize&, const PixelSize&) = default;
    };

    explicit WindowThumbnailService(WindowCapture& capture) : capture_(capture) {}
    WindowThumbnailService(const WindowThumbnailService&) = delete;
    WindowThumbnailService& operator=(const WindowThumbnailService&) = delete;

    /// Starts a capture of the window unless one is running; then `completion` gets the
    /// cached picture at once (absent if none). Otherwise `completion` gets the new picture, or
    /// absent on failure, when the capture ends; a failure keeps the older cached picture.
    /// `completion` always runs on the main thread, and never once the service is gone.
    void requestRefresh(std::uint32_t windowID, double maxDimension, Completion completion);

    /// The latest successful capture of each window.
    [[nodiscard]] const std::unordered_map<std::uint32_t, Image>& cache() const { return cache_; }
    /// Forgets every cached picture; captures in flight still land.
    void clearCache() { cache_.clear(); }
    [[nodiscard]] bool isInFlight(std::uint32_t windowID) const { return inFlight_.contains(windowID); }

    /// The pixel size for a window `frame` points large: reduced so the larger side is at most
    /// `maxDimension`, never enlarged, no side below 64.
    [[nodiscard]] static PixelSize thumbnailSize(Size frame, double maxDimension);

private:
    /// Lists the capturable windows, finds this one and shoots it at thumbnail size.
    void captureThumbnail(std::uint32_t windowID, double maxDimension, WindowCapture::ImageCompletion done);

    WindowCapture& capture_;
    std::unordered_map<std::uint32_t, Image> cache_;
    std::unordered_set<std::uint32_t> inFlight_;
    LifetimeToken lifetime_;
};

}  // namespace halterby
