#pragma once

// The two privacy permissions Halterby works with: Accessibility (for the event tap) and
// Screen Recording (for window thumbnails).

#include <optional>
#include <string>

namespace halterby {

class SystemPermissions {
public:
    virtual ~SystemPermissions() = default;
    /// True when this process may install its event tap.
    [[nodiscard]] virtual bool isAccessibilityTrusted() = 0;
    /// Asks the system to show its Accessibility prompt if the process is not trusted yet.
    virtual void promptForAccessibility() = 0;
    /// True when windows may be captured; never prompts.
    [[nodiscard]] virtual bool isScreenCaptureGranted() = 0;
    /// Asks the system for Screen Recording access; may show a prompt.
    virtual void requestScreenCaptureAccess() = 0;
    /// Where the desktop's settings let the user grant each permission; nullopt where the
    /// desktop has no such place (an X11 session grants both by what the server offers).
    [[nodiscard]] virtual std::optional<std::string> accessibilitySettingsUrl() { return std::nullopt; }
    [[nodiscard]] virtual std::optional<std::string> screenRecordingSettingsUrl() { return std::nullopt; }
};

}  // namespace halterby
