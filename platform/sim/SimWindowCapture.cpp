/*
 * Answers capture requests from the state a test sets up. Each call is recorded at once, while its
 * outcome is decided in a task on the main queue, which uses the state found when it runs.
 */
#include "platform/sim/SimWindowCapture.h"

#include <utility>

namespace halterby::sim {

void SimWindowCapture::shareableWindows(ContentCompletion completion) {
    ++listings;
    queue_.post([this, completion = std::move(completion)] {
        if (!permitted) return completion(std::nullopt);
        std::vector<CapturableWindow> windows;
        for (const auto& [id, frame] : onScreen) windows.push_back({id, frame});
        completion(std::move(windows));
    });
}

void SimWindowCapture::captureWindow(std::uint32_t windowID, int width, int height,
                                     ImageCompletion completion) {
    // Recorded before the outcome is known, so shots also lists requests that end in failure.
    shots.push_back({windowID, width, height});
    queue_.post([this, windowID, width, height, completion = std::move(completion)] {
        if (!permitted || failing.contains(windowID) || !onScreen.contains(windowID))
            return completion(std::nullopt);
        completion(Image::filled(width, height, pixelFor(windowID)));
    });
}

}  // namespace halterby::sim
