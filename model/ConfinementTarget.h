#pragma once

// What the cursor is locked to: one saved window, whichever window is active, a saved
// rectangle or a whole display. Plain values with their stored JSON form. Texts compare
// canonically (see UnicodeText.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/Json.h"
#include "model/WindowInfo.h"
#include "platform/GeometryTypes.h"

namespace halterby {

enum class ConfinementMode : std::uint8_t { window, focusedWindow, rectangle, display };

/// Every mode, in the order in which lists and pickers offer them.
inline constexpr std::array<ConfinementMode, 4> allConfinementModes = {
    ConfinementMode::window, ConfinementMode::focusedWindow, ConfinementMode::rectangle,
    ConfinementMode::display};

/// The mode's identity, as stored and as the key of its list entry, e.g. "focusedWindow".
[[nodiscard]] std::string_view storedString(ConfinementMode mode);
/// The title every view shows for the mode, e.g. "Active Window".
[[nodiscard]] std::string_view displayTitle(ConfinementMode mode);
/// The icon name every view shows for the mode, e.g. "macwindow".
[[nodiscard]] std::string_view iconName(ConfinementMode mode);
/// The mode whose stored string this is; absent for any other string.
[[nodiscard]] std::optional<ConfinementMode> confinementModeFrom(std::string_view stored);

/// A rectangle the user dragged out, in the global space.
struct SavedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::optional<std::string> displayUUID;  // the display it was drawn on
    /// That display's top-left corner (global space) when the rectangle was drawn. Global space
    /// moves with the primary monitor; this keeps the rectangle on the pixels it was drawn on.
    std::optional<Point> displayOrigin{};

    /// `rect`'s origin with its width and height made non-negative, on the given display.
    [[nodiscard]] static SavedRect from(const Rect& rect, std::optional<std::string> displayUUID,
                                        std::optional<Point> displayOrigin = std::nullopt);
    /// The rectangle as stored: origin and size exactly as drawn.
    [[nodiscard]] Rect rect() const { return {x, y, width, height}; }
    /// Where the rectangle lies now that its display's top-left corner is at `displayNow`: the
    /// stored rectangle moved with the display; unchanged when it has no display origin.
    [[nodiscard]] Rect rect(const Point& displayNow) const;

    friend bool operator==(const SavedRect& a, const SavedRect& b);
};

/// A saved choice of one window, by names rather than by its number.
struct WindowSelection {
    std::optional<std::string> bundleIdentifier;
    std::string appName;
    std::string windowTitle;  // may be empty

    /// The choice of `window`, as listed now.
    [[nodiscard]] static WindowSelection from(const WindowInfo& window);
    /// How well `window` fits this choice: 0 when it is not the chosen window, otherwise 50, 60,
    /// 70, 100, 110, 120 or 150 (the application by identifier or name, then the title).
    [[nodiscard]] int matchScore(const WindowInfo& window) const;

    friend bool operator==(const WindowSelection& a, const WindowSelection& b);
};

/// The target. Details of every kind are kept together; `mode` says which one is in force, so
/// switching back to an earlier mode finds its earlier choice again.
struct ConfinementTarget {
    ConfinementMode mode = ConfinementMode::focusedWindow;
    std::optional<WindowSelection> windowSelection;  // for `window`
    std::optional<SavedRect> rectangle;              // for `rectangle`
    std::optional<std::string> displayUUID;          // for `display`

    /// Whichever window is active, nothing chosen: a fresh installation's target.
    [[nodiscard]] static ConfinementTarget none() { return {}; }
    /// One line for the user, e.g. "Mail — Inbox" or "Region 800×600 at (-1440, 25)".
    [[nodiscard]] std::string summary() const;

    friend bool operator==(const ConfinementTarget& a, const ConfinementTarget& b);
};

void to_json(Json& json, ConfinementMode mode);
void from_json(const Json& json, ConfinementMode& mode);
void to_json(Json& json, const SavedRect& rect);
void from_json(const Json& json, SavedRect& rect);
void to_json(Json& json, const WindowSelection& selection);
void from_json(const Json& json, WindowSelection& selection);
void to_json(Json& json, const ConfinementTarget& target);
void from_json(const Json& json, ConfinementTarget& target);

}  // namespace halterby

template <>
struct std::hash<halterby::SavedRect> {
    std::size_t operator()(const halterby::SavedRect& rect) const;
};
template <>
struct std::hash<halterby::WindowSelection> {
    std::size_t operator()(const halterby::WindowSelection& selection) const;
};
template <>
struct std::hash<halterby::ConfinementTarget> {
    std::size_t operator()(const halterby::ConfinementTarget& target) const;
};
