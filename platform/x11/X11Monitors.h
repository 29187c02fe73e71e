#pragma once

// The monitors as RandR 1.5 lists them, in root-window pixels, and how they define the
// global space (origin at the primary monitor's top-left corner) and the screen space.

#include <cstdint>
#include <vector>

#include "platform/GeometryTypes.h"
#include "platform/ScreenSource.h"

namespace halterby::x11 {

class X11Connection;

/// One monitor in root-window pixels.
struct MonitorLayout {
    Rect rootRect;
    std::uint32_t firstOutput = 0;  // XID of its first output; 0 when it has none
    friend bool operator==(const MonitorLayout&, const MonitorLayout&) = default;
};

/// Global-space origin in root pixels: the top-left corner of the first (primary) monitor;
/// (0, 0) without monitors.
[[nodiscard]] Point globalOrigin(const std::vector<MonitorLayout>& primaryFirst);

/// Screen frames in screen space (global space flipped by the primary's height), in the
/// order given; display id = first output.
[[nodiscard]] std::vector<ScreenInfo> screensFromMonitors(const std::vector<MonitorLayout>& primaryFirst);

/// Reads the monitors afresh on each call (one round trip).
class X11Monitors {
public:
    explicit X11Monitors(X11Connection& connection);

    /// Every monitor, the primary first: the one RandR marks primary (it holds the primary
    /// output), else the one holding the primary output, else the first listed. Without
    /// RandR 1.5, the whole root window.
    [[nodiscard]] std::vector<MonitorLayout> read() const;

private:
    X11Connection& connection_;
    bool hasMonitors_ = false;
};

}  // namespace halterby::x11
