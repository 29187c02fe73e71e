#pragma once

// The two permissions as an X11 session has them. Nothing is granted by the user here:
// Accessibility is whether the event tap can work on this display, Screen Recording whether
// the server offers Composite (for window capture). There is nobody to ask for either.

#include <memory>
#include <optional>
#include <string>

#include "platform/SystemPermissions.h"
#include "platform/common/Log.h"
#include "platform/x11/X11Connection.h"

namespace halterby::x11 {

class X11Permissions final : public SystemPermissions {
public:
    /// Opens a connection of its own, as the tap does (none in a Wayland session). A server
    /// lost later grants nothing from then on.
    X11Permissions(DisplayEnvironment environment, const Log& log);
    X11Permissions(const X11Permissions&) = delete;
    X11Permissions& operator=(const X11Permissions&) = delete;
    ~X11Permissions() override;

    /// The tap's own check: X11 (not Wayland), XInput 2.3, XFixes 5, XKB. A server's
    /// extensions stay what they are while it runs, so the answer is asked for once and kept
    /// until the connection is lost; the periodic checks then cost no round trip.
    [[nodiscard]] bool isAccessibilityTrusted() override;
    /// The tap's refusal, from the same kept check.
    [[nodiscard]] std::optional<AccessibilityRefusal> accessibilityRefusal() override;
    /// Composite 0.2 (named window pixmaps). Asked for once, like the above.
    [[nodiscard]] bool isScreenCaptureGranted() override;

private:
    DisplayEnvironment environment_;
    std::unique_ptr<X11Connection> connection_;
    /// The tap check's answer: absent until asked, then the refusal phrase (empty when supported).
    std::optional<std::optional<std::string>> tapRefusal_;
    std::optional<bool> compositeSupported_;
};

}  // namespace halterby::x11
