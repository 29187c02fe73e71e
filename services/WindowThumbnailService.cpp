#include "services/WindowThumbnailService.h"

#include <algorithm>
#include <utility>

namespace halterby {

namespace {

// max(value, floor) that also turns a NaN into the floor.
double atLeast(double value, double floor) {
    return value >= floor ? value : floor;
}

// Truncates toward zero; the cap keeps a silly maxDimension from overflowing an int (and is
// more than any window system draws).
int wholePixels(double value) {
    constexpr double largest = 32767;
    return static_cast<int>(std::min(value, largest));
}

}  // namespace

WindowThumbnailService::PixelSize WindowThumbnailService::thumbnailSize(Size frame, double maxDimension) {
    const double w = atLeast(frame.width, 1);
    const double h = atLeast(frame.height, 1);
    double scale = 1;
    if (maxDimension / w < scale) scale = maxDimension / w;
    if (maxDimension / h < scale) scale = maxDimension / h;
    return {wholePixels(atLeast(w * scale, minimumSide)), wholePixels(atLeast(h * scale, minimumSide))};
}

void WindowThumbnailService::requestRefresh(std::uint32_t windowID, double maxDimension,
                                            Completion completion) {
    if (inFlight_.contains(windowID)) {
        const auto cached = cache_.find(windowID);
        completion(cached == cache_.end() ? std::nullopt : std::optional<Image>(cached->second));
        return;
    }
    inFlight_.insert(windowID);
    captureThumbnail(
        windowID, maxDimension,
        lifetime_.guard([this, windowID, completion = std::move(completion)](std::optional<Image> image) {
            inFlight_.erase(windowID);
            if (image) cache_[windowID] = *image;
            completion(std::move(image));
        }));
}

void WindowThumbnailService::captureThumbnail(std::uint32_t windowID, double maxDimension,
                                              WindowCapture::ImageCompletion done) {
    // Only the port is touched after the first step, so this part needs no guard: `done` is
    // the guarded continuation.
    capture_.shareableWindows([&capture = capture_, windowID, maxDimension, done = std::move(done)](
                                  std::optional<std::vector<CapturableWindow>> windows) mutable {
        if (!windows) return done(std::nullopt);
        const auto window =
            std::find_if(windows->begin(), windows->end(),
                         [windowID](const CapturableWindow& w) { return w.windowID == windowID; });
        if (window == windows->end()) return done(std::nullopt);
        const PixelSize size = thumbnailSize(window->frame.size(), maxDimension);
        capture.captureWindow(windowID, size.width, size.height, std::move(done));
    });
}

}  // namespace halterby
