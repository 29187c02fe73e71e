/*
 * Holds the picker's windows as a flat list and answers the view and the tile painter from it. A
 * new window list rebuilds the id-to-row index in the same reset, and a finished thumbnail uses
 * that index to find the one tile to repaint. Pictures and icons stay out of data(): the painter
 * asks for them by window, so a change signal only prompts it to ask again.
 */
#include "ui/WindowTileModel.h"

#include <filesystem>

#include <QFile>
#include <QImage>

#include "ui/Style.h"
#include "ui/Symbols.h"
#include "ui/WindowTiles.h"

namespace halterby::ui {

WindowTileModel::WindowTileModel(WindowThumbnailService& thumbnails, ApplicationIcons* icons, QObject* parent)
    : QAbstractListModel(parent), thumbnails_(thumbnails), icons_(icons) {}

void WindowTileModel::setWindows(std::vector<WindowInfo> windows) {
    beginResetModel();
    windows_ = std::move(windows);
    // Per-window counts in versions_ are kept, so a window that returns after a search does not
    // restart at 0. For a repeated id, emplace keeps the first row.
    rows_.clear();
    for (std::size_t row = 0; row < windows_.size(); ++row)
        rows_.emplace(windows_[row].id, static_cast<int>(row));
    endResetModel();
}

// The pointer leads into windows_, so it holds only until the next setWindows.
const WindowInfo* WindowTileModel::window(const QModelIndex& index) const {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= windows_.size())
        return nullptr;
    return &windows_[static_cast<std::size_t>(index.row())];
}

int WindowTileModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(windows_.size());
}

QVariant WindowTileModel::data(const QModelIndex& index, int role) const {
    const WindowInfo* w = window(index);
    if (w == nullptr) return {};
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(tileName(*w));
        case Qt::ToolTipRole: return QString::fromStdString(tileToolTip(*w));
        case Qt::AccessibleTextRole: return QString::fromStdString(tileName(*w) + " " + tileTitle(*w));
        default: return {};
    }
}

QImage WindowTileModel::thumbnail(std::uint32_t windowID) const {
    const auto& cache = thumbnails_.cache();
    const auto cached = cache.find(windowID);
    if (cached == cache.end()) return {};
    const Image& image = cached->second;
    // The QImage below wraps this buffer without copying or checking it, so a short one would be
    // read past its end.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() <
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        return {};
    }
    return {reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height, image.width * 4,
            QImage::Format_ARGB32_Premultiplied};
}

QIcon WindowTileModel::applicationIcon(const WindowInfo& window) const {
    // Windows without a bundle identifier share the empty key, and so one fallback icon.
    const std::string key = window.bundleIdentifier.value_or(std::string());
    if (const auto found = iconsByApplication_.find(key); found != iconsByApplication_.end())
        return found->second;
    QIcon icon;
    if (icons_ != nullptr && !key.empty()) {
        if (const auto name = icons_->iconName(key)) {
            const QString text = QString::fromStdString(*name);
            // A relative name is looked up in the icon theme, an absolute one is a file path.
            if (!std::filesystem::path(*name).is_absolute()) {
                icon = QIcon::fromTheme(text);
            } else if (QFile::exists(text)) {
                icon = QIcon(text);
            }
        }
    }
    // The fallback is remembered too, so a failed lookup is not repeated at each repaint.
    if (icon.isNull()) icon = symbol("macwindow", colors::secondary());
    iconsByApplication_.emplace(key, icon);
    return icon;
}

void WindowTileModel::setShowsSpinner(bool shows) {
    if (showsSpinner_ == shows) return;
    showsSpinner_ = shows;
    // With no rows, rowCount() - 1 would be -1, an invalid index.
    if (!windows_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

void WindowTileModel::thumbnailLanded(std::uint32_t windowID) {
    // Both counts rise even when a search hides the window; only the repaint needs a row.
    ++thumbVersion_;
    ++versions_[windowID];
    if (const auto row = rows_.find(windowID); row != rows_.end())
        emit dataChanged(index(row->second), index(row->second));
}

}  // namespace halterby::ui
