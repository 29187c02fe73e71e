#pragma once

// Still pictures of single windows, taken asynchronously.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/GeometryTypes.h"
#include "platform/Image.h"

namespace halterby {

/// A window that can be captured now.
struct CapturableWindow {
    std::uint32_t windowID = 0;
    Rect frame;  // points
    friend bool operator==(const CapturableWindow&, const CapturableWindow&) = default;
};

class WindowCapture {
public:
    using ContentCompletion = std::function<void(std::optional<std::vector<CapturableWindow>>)>;
    using ImageCompletion = std::function<void(std::optional<Image>)>;
    virtual ~WindowCapture() = default;

    /// Lists the on-screen windows, desktop windows included; nullopt on failure (for example
    /// without Screen Recording permission). The completion runs later, on the main thread.
    virtual void shareableWindows(ContentCompletion completion) = 0;
    /// Takes one picture of the window alone, scaled to fit `width` × `height` pixels, without
    /// the cursor; nullopt on failure. The completion runs later, on the main thread.
    virtual void captureWindow(std::uint32_t windowID, int width, int height, ImageCompletion completion) = 0;
};

}  // namespace halterby
