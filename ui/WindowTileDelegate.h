#pragma once

// Draws one window picker tile in its grid cell: an outlined rounded card with the preview
// (thumbnail, else application icon and spinner), the application name with its marks, and the
// title with the size. The marks and the size have tool tips of their own.
//
// Everything antialiased is drawn once into a pixmap and then only copied: the card in each of
// its looks, the icons, the spinner's turns and each window's thumbnail, fitted and rounded.
// Qt's raster engine hands large antialiased fills to its thread pool and waits for it, which
// on a busy machine made each repaint of the grid cost tens of milliseconds while thumbnails
// arrive by the hundred.

#include <cstdint>
#include <map>
#include <tuple>
#include <unordered_map>

#include <QIcon>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace halterby::ui {

class WindowTileModel;

class WindowTileDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit WindowTileDelegate(const WindowTileModel& model, QObject* parent = nullptr);

    /// The tile inside a grid cell (the cell less half the spacing on each side).
    [[nodiscard]] static QRect tileRect(const QRect& cell);
    /// A tile's height.
    [[nodiscard]] static int tileHeight();
    /// The grid cell's width, which the grid sets as it resizes (tiles are 200 to 260 wide).
    void setCellWidth(int width) { cellWidth_ = width; }
    /// The spinner's turn, in degrees; the view advances it while thumbnails are taken.
    void setSpinnerAngle(int degrees) { spinnerAngle_ = degrees; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    /// Lets go of every finished picture; thumbnails are made again as their tiles are drawn.
    void forgetPictures();
    /// How many windows' finished thumbnails are kept (those drawn since the last forgetting).
    [[nodiscard]] std::size_t picturesKept() const { return thumbnails_.size(); }
    /// Lets go of every kept pixmap, the cards', icons' and spinner's too: for when the grid is
    /// put away. They are made again, a few milliseconds' work, when tiles are next drawn.
    void forgetEverything();
    /// How many pixmaps are kept of cards, icons and spinner turns together.
    [[nodiscard]] std::size_t piecesKept() const {
        return cards_.size() + icons_.size() + spinnerTurns_.size();
    }

private:
    struct Finished {
        int version = -1;  // the model's thumbnailVersion of the window it was made from
        QSize size;        // where it is drawn, in points
        QPixmap pixmap;
    };
    [[nodiscard]] const QPixmap& card(QSize tile, QRect preview, bool hovered, bool focused,
                                      qreal ratio) const;
    [[nodiscard]] const QPixmap& iconPixmap(const QIcon& icon, int side, qreal ratio) const;
    [[nodiscard]] const QPixmap& spinner(qreal ratio) const;
    void dropKept() const;

    const WindowTileModel& model_;
    QIcon eyeSlash_;
    // Card looks by tile size, preview place, hover and focus, at one device pixel ratio.
    mutable std::map<std::tuple<int, int, int, int, int, int, bool, bool>, QPixmap> cards_;
    mutable std::map<std::pair<qint64, int>, QPixmap> icons_;  // by QIcon::cacheKey and side
    mutable std::map<int, QPixmap> spinnerTurns_;              // by angle
    mutable std::unordered_map<std::uint32_t, Finished> thumbnails_;
    mutable qreal ratio_ = 0;  // the ratio the kept pixmaps were made at
    int spinnerAngle_ = 0;
    int cellWidth_ = 0;
};

}  // namespace halterby::ui
