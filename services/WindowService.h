#pragma once

// The program's only reader of the window list. It holds no state: every call asks the window
// server afresh, and a missing or malformed list gives an empty or absent answer, never an
// error.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/ConfinementTarget.h"
#include "model/WindowInfo.h"
#include "platform/WindowListSource.h"

namespace halterby {

class WindowService {
public:
    /// Windows of applications whose bundle identifier begins with one of these (compared
    /// case-sensitively) belong to the desktop itself and are never listed.
    static constexpr std::array<std::string_view, 9> excludedBundlePrefixes{
        "com.apple.dock",          "com.apple.controlcenter",      "com.apple.systemuiserver",
        "com.apple.WindowManager", "com.apple.notificationcenter", "com.apple.Spotlight",
        "com.apple.loginwindow",   "com.apple.PowerChime",         "com.apple.universalcontrol"};
    /// Smaller windows (width or height below these, in points) are never listed.
    static constexpr double minimumWidth = 200;
    static constexpr double minimumHeight = 150;
    /// Above this layer only windows with a title are listed.
    static constexpr std::int64_t highestUntitledLayer = 25;

    explicit WindowService(WindowListSource& source) : source_(source) {}

    /// The user-facing windows, on screen or not, except this program's own: on-screen first,
    /// then by application name (code points), then larger first; otherwise front to back.
    /// Windows of one process with the same title and whole-point size are listed once. Names
    /// and titles are valid UTF-8 (bad bytes become U+FFFD).
    [[nodiscard]] std::vector<WindowInfo> enumerate() const;
    /// The front-most on-screen window that a user could lock onto, whichever application
    /// owns it. A window whose process is unknown counts, with process id 0.
    [[nodiscard]] std::optional<WindowInfo> frontmostWindow() const;
    /// The listed window that best fits a saved choice: highest score above 0, the earlier one
    /// of equal scores; nullopt when none fits.
    [[nodiscard]] static std::optional<WindowInfo> resolve(const WindowSelection& selection,
                                                           std::span<const WindowInfo> windows);
    /// Where the window is now (global space), whatever window it is; nullopt when it is gone.
    [[nodiscard]] std::optional<Rect> currentBounds(std::uint32_t windowID) const;

private:
    WindowListSource& source_;
};

}  // namespace halterby
