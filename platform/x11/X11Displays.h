#pragma once

// The displays as RandR 1.5 monitors, read afresh on every call: the primary first, display id
// = the monitor's first output (see MonitorLayout::displayId for monitors without one), frames
// in global space, UUIDs from the output's EDID.

#include <cstdint>
#include <optional>

#include <xcb/xcb.h>

#include "platform/DisplaySource.h"
#include "platform/LifetimeToken.h"
#include "platform/ObserverList.h"
#include "platform/x11/X11Monitors.h"

namespace halterby::x11 {

class X11Displays final : public DisplaySource {
public:
    explicit X11Displays(X11Connection& connection);

    /// Fails (error 1) only when the X connection is gone.
    [[nodiscard]] DisplayListResult onlineDisplayList(std::span<std::uint32_t> displays) override;
    /// The frame of the first monitor with this id; an empty rectangle when there is none.
    [[nodiscard]] Rect displayBounds(std::uint32_t display) override;
    /// Derived from the EDID of the output `display`; nullopt without one (Xvfb, some
    /// projectors, monitors without an output).
    [[nodiscard]] std::optional<DisplayUuid> displayUuid(std::uint32_t display) override;
    /// Told of RandR's screen, output and CRTC changes and of the root window's, which is all the
    /// server says of monitors set by hand (xrandr --setmonitor, --delmonitor).
    [[nodiscard]] Registration watchChanges(std::function<void()> onChange) override;

private:
    void handleEvent(const xcb_generic_event_t& event);

    X11Connection& connection_;
    X11Monitors monitors_;
    std::optional<std::uint8_t> randrFirstEvent_;
    ObserverList<> watchers_;
    LifetimeToken lifetime_;
};

}  // namespace halterby::x11
