#pragma once

// The window picker's tiles as a list model: the windows the search leaves, and for each what
// its preview shows (the latest thumbnail, else the application's icon) and whether its
// thumbnail is still being taken. One counter (thumbVersion) stands for every thumbnail that
// landed; a landing redraws the tile it belongs to, which then reads the thumbnail cache again.
// Pictures are drawn straight from the cache, never copied: hundreds of windows' thumbnails
// would otherwise be held twice.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractListModel>
#include <QIcon>
#include <QImage>

#include "model/WindowInfo.h"
#include "platform/ApplicationIcons.h"
#include "services/WindowThumbnailService.h"

namespace halterby::ui {

class WindowTileModel final : public QAbstractListModel {
    Q_OBJECT
public:
    WindowTileModel(WindowThumbnailService& thumbnails, ApplicationIcons* icons, QObject* parent = nullptr);

    /// Replaces the tiles.
    void setWindows(std::vector<WindowInfo> windows);
    [[nodiscard]] const std::vector<WindowInfo>& windows() const { return windows_; }
    /// The window of a row; nullptr for a row that is not there.
    [[nodiscard]] const WindowInfo* window(const QModelIndex& index) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    /// Display: the application name; tool tip: application, " — ", title.
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    /// The latest thumbnail of the window, null when the cache holds none. It shares the
    /// cache's pixels: draw it at once, before the cache changes.
    [[nodiscard]] QImage thumbnail(std::uint32_t windowID) const;
    /// The icon of the window's application, or Halterby's window symbol.
    [[nodiscard]] QIcon applicationIcon(const WindowInfo& window) const;
    /// True while the window's thumbnail is being taken.
    [[nodiscard]] bool isCapturing(std::uint32_t windowID) const { return thumbnails_.isInFlight(windowID); }
    /// Whether tiles waiting for a thumbnail show the spinner (only while thumbnails can come).
    void setShowsSpinner(bool shows);
    [[nodiscard]] bool showsSpinner() const { return showsSpinner_; }

    /// A thumbnail request for `windowID` completed: bumps thumbVersion and redraws its tile.
    void thumbnailLanded(std::uint32_t windowID);
    [[nodiscard]] int thumbVersion() const { return thumbVersion_; }
    /// How many thumbnail requests of the window have completed: a new count, a new picture.
    [[nodiscard]] int thumbnailVersion(std::uint32_t windowID) const {
        const auto found = versions_.find(windowID);
        return found != versions_.end() ? found->second : 0;
    }

private:
    WindowThumbnailService& thumbnails_;
    ApplicationIcons* icons_;
    std::vector<WindowInfo> windows_;
    std::unordered_map<std::uint32_t, int> rows_;  // of each window shown
    int thumbVersion_ = 0;
    std::unordered_map<std::uint32_t, int> versions_;
    bool showsSpinner_ = true;
    mutable std::unordered_map<std::string, QIcon> iconsByApplication_;
};

}  // namespace halterby::ui
