#pragma once

// Which desktop backend a session gets, decided once at start from its environment: an X11
// session gets the X11 backend; a Wayland session gets the backend of its compositor where
// Halterby has one (GNOME Shell, where Halterby's extension answers on the session bus or the
// session names GNOME, whose extension may be switched on later; sway, answering on
// SWAYSOCK), and otherwise none, with the reason to tell the user.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DesktopSession.h"
#include "platform/SystemPermissions.h"

namespace halterby::desktop {
class DBusConnection;
}

namespace halterby::app {

struct SessionChoice {
    enum class Kind : std::uint8_t {
        x11,                 // an X11 session, or no display at all (the headless session says why)
        gnome,               // GNOME Shell, whose Halterby extension answered or is waited for
        sway,                // sway, whose IPC socket answered
        unsupportedWayland,  // a Wayland compositor Halterby cannot ask to hold the pointer
    };
    Kind kind = Kind::x11;
    /// For unsupportedWayland, and gnome while its extension does not answer: what to tell the
    /// user, in the log and the Permissions tab.
    std::string reason;
    /// For unsupportedWayland and a waiting gnome: which help the Permissions tab shows.
    AccessibilityRefusal::Kind refusal = AccessibilityRefusal::Kind::waylandSession;
    friend bool operator==(const SessionChoice&, const SessionChoice&) = default;
};

/// What the user reads where no backend can hold the pointer under Wayland.
inline constexpr std::string_view kUnsupportedWaylandReason =
    "this Wayland desktop does not let programs hold the pointer; log in to an X11 session";

/// What start-up found out about the session; the questions are asked only when needed.
struct SessionProbe {
    bool isWaylandSession = false;
    /// XDG_CURRENT_DESKTOP names GNOME.
    bool isGnome = false;
    /// XDG_CURRENT_DESKTOP names KDE.
    bool isPlasma = false;
    /// Halterby's Shell extension is installed for this user or system-wide.
    bool isShellExtensionInstalled = false;
    std::optional<std::string> swaySocket;
    std::function<bool(const std::string&)> swayAnswers;
    /// Asks the session bus whether Halterby's Shell extension answers.
    std::function<bool()> shellExtensionAnswers;
};

[[nodiscard]] SessionChoice decideSession(const SessionProbe& probe);

/// When this program was started again as a session's helper process (a pointer watchdog),
/// runs that and gives its exit status; nullopt otherwise.
[[nodiscard]] std::optional<int> runSessionHelper(int argc, char** argv);

/// Finds out which desktop this is, as decideSession() does, and opens its session: a headless
/// one, with the reason, where nothing can hold the pointer. `sessionBus` may be null.
[[nodiscard]] std::unique_ptr<DesktopSession> chooseSession(const SessionServices& services,
                                                            desktop::DBusConnection* sessionBus);

}  // namespace halterby::app
