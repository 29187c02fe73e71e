#pragma once

// The program's only reader of the window list. It holds no state: every call asks the window
// server afresh, and a missing list gives an empty or absent answer, never an error.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "model/ConfinementTarget.h"
#include "model/WindowInfo.h"
#include "platform/WindowListSource.h"

namespace halterby {

class WindowService {
public:
    /// The windows neither enumerate() nor frontmostWindow() ever gives, all decided in
    /// isExcluded():
    /// - the desktop, panels and docks, which belong to the desktop itself;
    /// - notification bubbles, menus, tooltips and drag icons, which come and go and are no
    ///   place to hold the pointer;
    /// - Halterby's own windows (the main window, the pickers, the overlays), known by this
    ///   process's id.
    static constexpr std::array<WindowKind, 6> excludedKinds{WindowKind::desktop,      WindowKind::dock,
                                                             WindowKind::notification, WindowKind::menu,
                                                             WindowKind::tooltip,      WindowKind::dragIcon};
    /// Whether `window` is excluded by the rules above, for a program running as `ownProcessId`.
    [[nodiscard]] static bool isExcluded(const WindowRecord& window, std::int32_t ownProcessId);

    /// Helper windows (palettes, toolbars, splash screens) smaller than this (width or height
    /// below these, in points) are never listed. An application's own windows and dialogs are
    /// told apart by their kind and take part whatever their size.
    static constexpr double minimumWidth = 200;
    static constexpr double minimumHeight = 150;
    /// Why `window` takes no part in enumerate() or frontmostWindow(), as the end of "the window
    /// in front is …"; nullopt when it does take part (as far as the window alone tells).
    [[nodiscard]] static std::optional<std::string_view> refusal(const WindowRecord& window,
                                                                 std::int32_t ownProcessId);

    /// The layers a listed window is given (WindowInfo::layer): what it is shown above.
    static constexpr std::int64_t normalLayer = 0;
    static constexpr std::int64_t keptAboveLayer = 3;
    static constexpr std::int64_t fullscreenLayer = 100;
    /// The layer of `window`: full screen before kept above before normal.
    [[nodiscard]] static std::int64_t layerOf(const WindowRecord& window);
    /// Above this layer only windows with a title are listed.
    static constexpr std::int64_t highestUntitledLayer = 25;

    explicit WindowService(WindowListSource& source) : source_(source) {}

    /// The user-facing windows, on screen or not, except the excluded ones: on-screen first,
    /// then by application name (code points), then larger first; otherwise front to back.
    /// Windows of one process with the same title and whole-point size are listed once. Names
    /// and titles are valid UTF-8 (bad bytes become U+FFFD).
    [[nodiscard]] std::vector<WindowInfo> enumerate() const;
    /// The front-most on-screen window that a user could lock onto, whichever application
    /// owns it. A window whose process is unknown counts, with process id 0.
    [[nodiscard]] std::optional<WindowInfo> frontmostWindow() const;
    /// Why no window can be locked onto in front: the refusal of the front-most on-screen
    /// window; nullopt when it takes part or nothing is shown.
    [[nodiscard]] std::optional<std::string_view> frontmostRefusal() const;
    /// Why the window with this number takes no part; nullopt when it does or is gone.
    [[nodiscard]] std::optional<std::string_view> refusal(std::uint32_t windowID) const;
    /// The listed window that best fits a saved choice: highest score above 0, the earlier one
    /// of equal scores; nullopt when none fits.
    [[nodiscard]] static std::optional<WindowInfo> resolve(const WindowSelection& selection,
                                                           std::span<const WindowInfo> windows);
    /// Where the window is now (global space), read afresh, whatever window it is (excluded
    /// and small ones too); nullopt when it is gone.
    [[nodiscard]] std::optional<Rect> currentBounds(std::uint32_t windowID) const;
    /// Calls `onChange` when the window server says windows may have moved (see
    /// WindowListSource::watchPlaces).
    [[nodiscard]] Registration watchPlaces(std::function<void()> onChange) const {
        return source_.watchPlaces(std::move(onChange));
    }

private:
    WindowListSource& source_;
};

}  // namespace halterby
