#pragma once

// Which desktop backend a session gets, decided once at start from its environment: an X11
// session gets the X11 backend; a Wayland session gets the backend of its compositor where
// Halterby has one (sway, answering on SWAYSOCK), and otherwise none, with the reason to tell
// the user. A GNOME Shell backend would be one more kind here, chosen the way sway is: by its
// environment and by its extension answering.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halterby::app {

struct SessionChoice {
    enum class Kind : std::uint8_t {
        x11,                 // an X11 session, or no display at all (the X11 path says why)
        sway,                // sway, whose IPC socket answered
        unsupportedWayland,  // a Wayland compositor Halterby cannot ask to hold the pointer
    };
    Kind kind = Kind::x11;
    /// For unsupportedWayland: what to tell the user, in the log and the Permissions tab.
    std::string reason;
    friend bool operator==(const SessionChoice&, const SessionChoice&) = default;
};

/// What the user reads where no backend can hold the pointer under Wayland.
inline constexpr std::string_view kUnsupportedWaylandReason =
    "this Wayland desktop does not let programs hold the pointer; log in to an X11 session";

/// Decides from whether this is a Wayland session, the socket sway names (if any) and whether
/// sway answered there.
[[nodiscard]] SessionChoice chooseSession(bool isWaylandSession, const std::optional<std::string>& swaySocket,
                                          const std::function<bool(const std::string&)>& swayAnswers);

}  // namespace halterby::app
