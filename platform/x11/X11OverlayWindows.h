#pragma once

// The overlay windows as plain X windows: override-redirect (no window manager frames, lists
// or focuses them, so the window list never sees them), click-through where they draw, and
// raised again when another window is mapped or restacked above them.
//
// What a window can look like depends on whether a compositing manager runs (the owner of
// _NET_WM_CM_S0), which is followed as it comes and goes:
// - border: four strips of the colour, so the inside stays see-through without a compositor
//   and a moving border only repaints thin bands; the colour's alpha is applied through
//   _NET_WM_WINDOW_OPACITY where a compositor runs, else the stroke is opaque.
// - dim: one black window over all screens, shaped with the hole; with a compositor at the
//   opacity asked for, without one shaped to every few rows (more rows for a darker setting),
//   so the desktop stays readable rather than turning black.
// - shield: InputOnly windows that select button presses, so a press there ends with them.

#include <cstdint>
#include <memory>

#include "platform/LifetimeToken.h"
#include "platform/OverlayWindows.h"
#include "platform/ScreenSource.h"
#include "platform/common/Log.h"

namespace halterby::x11 {

class X11Connection;

class X11OverlayWindows final : public OverlayWindows {
public:
    /// Uses `connection`'s event handlers (adding SubstructureNotify on the root to what it
    /// selects there); `connection` must outlive every window made here.
    X11OverlayWindows(X11Connection& connection, const LogChannel& log);
    X11OverlayWindows(const X11OverlayWindows&) = delete;
    X11OverlayWindows& operator=(const X11OverlayWindows&) = delete;
    ~X11OverlayWindows() override;

    [[nodiscard]] std::unique_ptr<BorderWindow> makeBorderWindow() override;
    [[nodiscard]] std::unique_ptr<DimWindow> makeDimWindow() override;
    [[nodiscard]] std::unique_ptr<ShieldPanel> makeShieldPanel() override;

    /// The screens as the overlays place themselves on them: read once, and again only after
    /// the server told of a change to the monitors.
    [[nodiscard]] const ScreenSource& screens() const;

    /// Whether a compositing manager runs, as last learnt.
    [[nodiscard]] bool isComposited() const;

    struct Shared;  // what the factory and its windows share

private:
    std::shared_ptr<Shared> shared_;
    LifetimeToken lifetime_;
};

}  // namespace halterby::x11
