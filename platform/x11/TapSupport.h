#pragma once

// Whether the event tap can work in this session: an X11 display (not a Wayland session) whose
// server has XInput 2.3, XFixes 5 and XKB. The tap refuses to start without them, and the
// Accessibility permission stands for the same check.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/x11/X11Connection.h"

namespace halterby::x11 {

struct TapSupport {
    /// Why the tap cannot work, as a phrase ("XFixes 4, 5 needed"); absent when it can.
    std::optional<std::string> refusal;
    std::uint8_t xinputOpcode = 0;
    std::uint8_t xkbFirstEvent = 0;

    [[nodiscard]] bool isSupported() const { return !refusal; }
};

/// Checks the session and the server behind `connection` (null: no X server answered at the
/// display). Announces the versions the tap speaks (XInput 2.3, XFixes 6.0, XKB 1.0) on that
/// connection, which its later requests rely on. A few pipelined requests, one round trip.
[[nodiscard]] TapSupport checkTapSupport(const DisplayEnvironment& environment, X11Connection* connection);

}  // namespace halterby::x11
