/*
 * Works out what the picker shows without touching any widget: the search filter, each tile's
 * texts, the thumbnail size to request and the column layout. The functions keep no state, so each
 * result depends on the arguments and the constants in tiles alone.
 */
#include "ui/WindowTiles.h"

#include <algorithm>
#include <cmath>

#include <QString>

#include "platform/common/UnicodeText.h"

namespace halterby::ui {

// A 1920×1080 window is limited by height, 118 / 1080, giving a longer side of 210 at ratio 1. At
// ratio 2 it would be 420, which the cap cuts to 320.
double thumbnailSideFor(const Rect& bounds, double devicePixelRatio) {
    // Keeps the divisions below from dividing by zero for an empty window.
    const double w = std::max(bounds.width, 1.0);
    const double h = std::max(bounds.height, 1.0);
    // The 1.0 keeps small windows from being enlarged.
    const double scale = std::min({tiles::thumbnailRoomWidth / w, tiles::thumbnailRoomHeight / h, 1.0});
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    return std::min(std::ceil(std::max(w, h) * scale * ratio), tiles::thumbnailSide);
}

std::vector<WindowInfo> filterWindows(const std::vector<WindowInfo>& windows, std::string_view searchText) {
    // Lowercasing goes through QString so that letters beyond ASCII match too.
    const QString query =
        QString::fromUtf8(searchText.data(), static_cast<qsizetype>(searchText.size())).toLower();
    if (query.isEmpty()) return windows;
    std::vector<WindowInfo> out;
    for (const WindowInfo& window : windows) {
        if (QString::fromStdString(window.appName).toLower().contains(query) ||
            QString::fromStdString(window.title).toLower().contains(query)) {
            out.push_back(window);
        }
    }
    return out;
}

std::string tileName(const WindowInfo& window) {
    return displayText(window.appName);
}

std::string tileTitle(const WindowInfo& window) {
    return window.title.empty() ? std::string(tiles::untitled) : displayText(window.title);
}

std::string tileToolTip(const WindowInfo& window) {
    return displayText(window.appName) + " \u2014 " + displayText(window.title);
}

std::string tileSize(const WindowInfo& window) {
    const auto whole = [](double v) { return std::to_string(static_cast<long long>(std::trunc(v))); };
    return whole(window.bounds.width) + "\u00D7" + whole(window.bounds.height);
}

bool showsFullscreenBadge(const WindowInfo& window) {
    return window.layer >= 100;
}

std::string fullscreenBadgeToolTip(const WindowInfo& window) {
    return "This window is at a fullscreen-game layer (" + std::to_string(window.layer) + ")";
}

// For 700 wide, content is 668, which holds 3 tiles of 213 with a left margin of 16. For 332, one
// tile stops at 260 and half the 40 left over makes the margin 36.
TileColumns tileColumns(int availableWidth) {
    const int content = std::max(availableWidth - 2 * tiles::inset, tiles::minimumWidth);
    // A row has one gap fewer than tiles, so one spacing is added before dividing.
    const int count = std::max(1, (content + tiles::spacing) / (tiles::minimumWidth + tiles::spacing));
    const int width = std::min(tiles::maximumWidth, (content - tiles::spacing * (count - 1)) / count);
    const int used = count * width + (count - 1) * tiles::spacing;
    return {count, width, tiles::inset + std::max(0, (content - used) / 2)};
}

}  // namespace halterby::ui
