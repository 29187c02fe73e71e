#pragma once

// Draws one window picker tile in its grid cell: an outlined rounded card with the preview
// (thumbnail, else application icon and spinner), the application name with its marks, and the
// title with the size. The marks and the size have tool tips of their own.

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

private:
    const WindowTileModel& model_;
    int spinnerAngle_ = 0;
    int cellWidth_ = 0;
};

}  // namespace halterby::ui
