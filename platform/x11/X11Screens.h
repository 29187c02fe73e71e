#pragma once

// The screens from RandR 1.5 monitors, read afresh on every call: the primary first, frames
// in global space, display id = the monitor's first output (MonitorLayout::displayId), named by
// its EDID, its output or itself.

#include "platform/ScreenSource.h"
#include "platform/x11/X11Monitors.h"

namespace halterby::x11 {

class X11Screens final : public ScreenSource {
public:
    explicit X11Screens(X11Connection& connection) : monitors_(connection) {}

    [[nodiscard]] std::vector<ScreenInfo> screens() const override;
    /// The primary monitor.
    [[nodiscard]] std::optional<ScreenInfo> mainScreen() const override;

private:
    X11Monitors monitors_;
};

}  // namespace halterby::x11
