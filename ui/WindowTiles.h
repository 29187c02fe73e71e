#pragma once

// What the window picker shows, as plain values: which windows a search leaves, each tile's
// texts and marks, and how many tiles fit side by side.

#include <string>
#include <string_view>
#include <vector>

#include "model/WindowInfo.h"

namespace halterby::ui {

namespace tiles {
inline constexpr std::string_view untitled = "Untitled window";
inline constexpr std::string_view fullscreenBadge = "FULLSCREEN";
// An X11 window is off screen when it is minimised or on another workspace.
inline constexpr std::string_view offScreenToolTip =
    "Not currently on screen \u2014 minimized or on another workspace";
inline constexpr std::string_view sizeToolTip = "Window dimensions in pixels";
inline constexpr std::string_view searchPlaceholder = "Search apps or window titles";
inline constexpr std::string_view bannerText =
    "Screen Recording isn't granted \u2014 showing app icons instead of thumbnails.";

/// The grid: adaptive columns 200 to 260 points wide, 14 apart, inset 16 on every side.
inline constexpr int minimumWidth = 200;
inline constexpr int maximumWidth = 260;
inline constexpr int spacing = 14;
inline constexpr int inset = 16;
inline constexpr int previewHeight = 130;
/// Thumbnails are asked for at most this large on their longer side.
inline constexpr double thumbnailSide = 320;
/// The most a thumbnail is drawn at: the widest tile's preview, less its margins.
inline constexpr double thumbnailRoomWidth = maximumWidth - 24;
inline constexpr double thumbnailRoomHeight = previewHeight - 12;
}  // namespace tiles

/// The longer side to ask a window's thumbnail for: what the widest tile draws of a window of
/// `bounds` at `devicePixelRatio`, never more than tiles::thumbnailSide. A picture any larger
/// would only be scaled down again, and hundreds of them are held at once.
[[nodiscard]] double thumbnailSideFor(const Rect& bounds, double devicePixelRatio);

/// The windows whose application name, else title, contains `searchText` ignoring case (spaces
/// count), in list order; all of them for an empty search.
[[nodiscard]] std::vector<WindowInfo> filterWindows(const std::vector<WindowInfo>& windows,
                                                    std::string_view searchText);

/// The application's name as a tile shows it: controls dropped, right-to-left text isolated.
[[nodiscard]] std::string tileName(const WindowInfo& window);
/// The title, or "Untitled window" for a window without one.
[[nodiscard]] std::string tileTitle(const WindowInfo& window);
/// The application name, " — " and the title (which may be empty).
[[nodiscard]] std::string tileToolTip(const WindowInfo& window);
/// "800×600": the size in whole points, truncated toward zero.
[[nodiscard]] std::string tileSize(const WindowInfo& window);
/// True for a window at a full-screen layer (100 or more).
[[nodiscard]] bool showsFullscreenBadge(const WindowInfo& window);
/// "This window is at a fullscreen-game layer (100)".
[[nodiscard]] std::string fullscreenBadgeToolTip(const WindowInfo& window);

/// How the tiles fill a row `availableWidth` wide (the grid's width, insets included).
struct TileColumns {
    int count = 1;
    int tileWidth = tiles::minimumWidth;
    /// From the left edge to the first tile: the inset, plus half of what the tiles leave.
    int leftMargin = tiles::inset;
    friend bool operator==(const TileColumns&, const TileColumns&) = default;
};
[[nodiscard]] TileColumns tileColumns(int availableWidth);

}  // namespace halterby::ui
