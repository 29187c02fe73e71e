#pragma once

// The two privacy permissions Halterby works with: Accessibility (for the event tap) and
// Screen Recording (for window thumbnails).

#include <cstdint>
#include <optional>
#include <string>

namespace halterby {

/// Why the event tap cannot work in this session, for telling the user what to change.
struct AccessibilityRefusal {
    enum class Kind : std::uint8_t {
        waylandSession,         // only the compositor may hold other programs' pointers
        noDisplay,              // no X server answered
        serverLacksExtensions,  // the X server is too old or stripped down
        shellExtensionOff,      // GNOME Shell, without Halterby's extension answering
    };
    Kind kind = Kind::noDisplay;
    /// The detail as a phrase, e.g. "XFixes 4, 5 needed" or "no X server at display :3".
    std::string detail;

    friend bool operator==(const AccessibilityRefusal&, const AccessibilityRefusal&) = default;
};

class SystemPermissions {
public:
    virtual ~SystemPermissions() = default;
    /// True when this process may install its event tap.
    [[nodiscard]] virtual bool isAccessibilityTrusted() = 0;
    /// Why Accessibility is missing; nullopt while it is granted or where nothing is known.
    [[nodiscard]] virtual std::optional<AccessibilityRefusal> accessibilityRefusal() { return std::nullopt; }
    /// True when windows may be captured.
    [[nodiscard]] virtual bool isScreenCaptureGranted() = 0;
    /// Whether the desktop can be asked to switch on what holds the pointer for Halterby (GNOME
    /// Shell can switch on Halterby's extension). A session that grants by what it is (an X11
    /// server with the extensions, sway, KWin with the plugin loaded or not) has nobody to ask.
    [[nodiscard]] virtual bool canEnablePointerHolding() { return false; }
    /// Asks for that, where it can be asked; the next check tells whether it came.
    virtual void enablePointerHolding() {}
    /// How this session holds the pointer, as a sentence for a user; nullopt for the X
    /// server's pointer barriers, which need no words of their own.
    [[nodiscard]] virtual std::optional<std::string> pointerHoldingDescription() { return std::nullopt; }
    /// Why this session gives no pictures of windows, as a sentence for a user; nullopt where the
    /// X server's Composite extension decides, which the help explains itself.
    [[nodiscard]] virtual std::optional<std::string> screenCaptureDescription() { return std::nullopt; }
};

}  // namespace halterby
