#pragma once

// Window capture on the simulated desktop. Answers arrive through the main queue, as the
// real capture's do, so a test decides when they land by running the queue.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/WindowCapture.h"

namespace halterby::sim {

class SimWindowCapture final : public WindowCapture {
public:
    struct Shot {
        std::uint32_t windowID;
        int width;
        int height;
        friend bool operator==(const Shot&, const Shot&) = default;
    };

    explicit SimWindowCapture(MainQueue& queue) : queue_(queue) {}

    /// The windows on screen, or failure without permission, as things stand when it lands.
    void shareableWindows(ContentCompletion completion) override;
    /// A picture of `width` × `height` pixels filled with `pixelFor(windowID)`, or failure
    /// without permission or for a window in `failing`, as things stand when it lands.
    void captureWindow(std::uint32_t windowID, int width, int height, ImageCompletion completion) override;

    /// The colour of every picture taken of `windowID`, plus `generation`.
    [[nodiscard]] std::uint32_t pixelFor(std::uint32_t windowID) const {
        return 0xFF000000U | (windowID + generation);
    }

    // Script.
    std::map<std::uint32_t, Rect> onScreen;  // capturable windows and their frames
    bool permitted = true;                   // Screen Recording
    std::set<std::uint32_t> failing;         // windows whose shot fails
    std::uint32_t generation = 0;            // bump to tell a newer picture from an older one

    // Inspection.
    int listings = 0;
    std::vector<Shot> shots;

private:
    MainQueue& queue_;
};

}  // namespace halterby::sim
