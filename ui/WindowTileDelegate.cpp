/*
 * Draws one window tile per grid cell and answers its tool tips. Both paths start from the same
 * layout function, so a tip appears exactly over the part it describes. What is costly to draw
 * (the card, icons, spinner positions and scaled pictures) is rendered once into pixmaps and then
 * copied on each paint. Those caches share one device pixel ratio: paint empties them when the
 * ratio changes, before any of them is read. The owner empties them too, either the pictures alone
 * or everything.
 */
#include "ui/WindowTileDelegate.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QtMath>

#include "ui/Style.h"
#include "ui/Symbols.h"
#include "ui/WindowTileModel.h"
#include "ui/WindowTiles.h"

namespace halterby::ui {

namespace {

constexpr int kPadding = 6;
constexpr int kStackSpacing = 6;
constexpr int kTextSpacing = 2;
constexpr int kIconSide = 48;
constexpr int kSpinnerSide = 16;

// Layout, height and painting fetch their fonts from these functions, so text is measured with the
// font it is drawn in.
QFont nameFont() {
    return font(TextStyle::caption, QFont::Bold);
}
QFont titleFont() {
    QFont f = font(TextStyle::caption);
    f.setPointSizeF(f.pointSizeF() * 0.92);
    return f;
}
QFont sizeFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(7.5);
    return f;
}
QFont badgeFont() {
    QFont f = QApplication::font();
    f.setPointSizeF(6);
    f.setBold(true);
    return f;
}
// Read from the palette at each call, so text drawn with it follows a change of colours.
QColor tertiary() {
    QColor c = QApplication::palette().color(QPalette::WindowText);
    c.setAlphaF(0.4f);
    return c;
}

// Where each part of a tile goes, for drawing and for tool tips alike.
struct TileParts {
    QRect tile;
    QRect preview;
    QRect nameRow;
    QRect name;
    QRect badge;  // empty without the badge
    QRect eye;    // empty when on screen
    QRect titleRow;
    QRect title;
    QRect size;
};

// Stacks the preview and the two text rows from the top of the padded tile. QRect::bottom() is the
// last row inside, hence the + 1: a preview 100 high at y 10 has its bottom at 109, and the name
// row begins at 109 + 1 + 6 = 116. The heights must add up to tileHeight().
TileParts layOut(const QRect& cell, const WindowInfo& window) {
    TileParts p;
    p.tile = WindowTileDelegate::tileRect(cell);
    const QRect inner = p.tile.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    p.preview = QRect(inner.x(), inner.y(), inner.width(), tiles::previewHeight);
    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics titleMetrics(titleFont());
    p.nameRow = QRect(inner.x(), p.preview.bottom() + 1 + kStackSpacing, inner.width(), nameMetrics.height());
    p.titleRow =
        QRect(inner.x(), p.nameRow.bottom() + 1 + kTextSpacing, inner.width(), titleMetrics.height());

    // Row 1: name, then the badge, then the eye, 4 apart; the name gives way when space runs out.
    int marks = 0;
    const QFontMetrics badgeMetrics(badgeFont());
    const QSize badgeSize(
        badgeMetrics.horizontalAdvance(QString::fromUtf8(tiles::fullscreenBadge.data())) + 8,
        badgeMetrics.height() + 2);
    const int eyeSide = titleMetrics.height();
    if (showsFullscreenBadge(window)) marks += 4 + badgeSize.width();
    if (!window.isOnScreen) marks += 4 + eyeSide;
    const int nameWidth =
        std::min(nameMetrics.horizontalAdvance(QString::fromStdString(tileName(window))) + 2,
                 std::max(0, inner.width() - marks));
    p.name = QRect(p.nameRow.x(), p.nameRow.y(), nameWidth, p.nameRow.height());
    // x is the first free pixel after the part just placed. Without a badge it stays at the end of
    // the name, so the eye moves up and leaves no hole.
    int x = p.name.right() + 1;
    if (showsFullscreenBadge(window)) {
        x += 4;
        p.badge = QRect(QPoint(x, p.nameRow.center().y() - badgeSize.height() / 2), badgeSize);
        x = p.badge.right() + 1;
    }
    if (!window.isOnScreen) {
        x += 4;
        p.eye = QRect(x, p.nameRow.center().y() - eyeSide / 2, eyeSide, eyeSide);
    }

    // Row 2: title, at least 4 of space, the size at the right edge.
    const QFontMetrics sizeMetrics(sizeFont());
    const int sizeWidth = sizeMetrics.horizontalAdvance(QString::fromStdString(tileSize(window)));
    // Placed from the right edge inwards, at its full width; the title then takes the rest, down
    // to zero but never a negative width.
    p.size = QRect(p.titleRow.right() + 1 - sizeWidth, p.titleRow.y(), sizeWidth, p.titleRow.height());
    p.title = QRect(p.titleRow.x(), p.titleRow.y(), std::max(0, p.size.x() - 4 - p.titleRow.x()),
                    p.titleRow.height());
    return p;
}

// Eight spokes, 45 degrees apart, fade from about 0.26 opacity at the first to 1 at the last, so
// the bright end leads as the angle grows. In an area 16 high each spoke runs from 4 to 7 away
// from the centre; the last pixel leaves room for the round cap.
void drawSpinner(QPainter* painter, const QRect& area, int angle) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(area).center();
    for (int i = 0; i < 8; ++i) {
        QColor c = colors::secondary();
        c.setAlphaF(static_cast<float>(0.15 + 0.85 * ((i + 1) / 8.0)));
        painter->setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
        painter->save();
        painter->translate(centre);
        painter->rotate(angle + i * 45.0);
        painter->drawLine(QPointF(0, -area.height() / 4.0), QPointF(0, -area.height() / 2.0 + 1));
        painter->restore();
    }
    painter->restore();
}

}  // namespace

WindowTileDelegate::WindowTileDelegate(const WindowTileModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), eyeSlash_(symbol("eye.slash", tertiary())) {}

// Takes one whole spacing off the cell in each direction, split between its two sides. An odd
// spacing puts the extra pixel on the right and bottom: 7 becomes 3 and 4. The tile's width is
// thus exactly the cell's less the spacing.
QRect WindowTileDelegate::tileRect(const QRect& cell) {
    const int half = tiles::spacing / 2;
    return cell.adjusted(half, half, -(tiles::spacing - half), -(tiles::spacing - half));
}

// The sum of what layOut stacks, in the same constants and fonts; a row or gap added there must be
// added here too, or the last row runs out of the tile.
int WindowTileDelegate::tileHeight() {
    return 2 * kPadding + tiles::previewHeight + kStackSpacing + QFontMetrics(nameFont()).height() +
           kTextSpacing + QFontMetrics(titleFont()).height();
}

QSize WindowTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Until the grid has passed on a cell width, the smallest tile width stands in for it.
    return {cellWidth_ > 0 ? cellWidth_ : tiles::minimumWidth + tiles::spacing,
            tileHeight() + tiles::spacing};
}

namespace {

// Takes a logical size and allocates device pixels, rounded up so that nothing is cut off: 101
// wide at a ratio of 1.5 gives 152. The fill is needed because a new pixmap's content is
// undefined.
QPixmap blankPixmap(QSize size, qreal ratio) {
    QPixmap pixmap(QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

const QPixmap& WindowTileDelegate::card(QSize tile, QRect preview, bool hovered, bool focused,
                                        qreal ratio) const {
    // The preview is given relative to the tile, so tiles of one size and state share one pixmap
    // wherever they stand. The ratio is not in the key; paint clears the cache when it changes.
    const auto key = std::make_tuple(tile.width(), tile.height(), preview.x(), preview.y(), preview.width(),
                                     preview.height(), hovered, focused);
    if (const auto found = cards_.find(key); found != cards_.end()) return found->second;
    QPixmap pixmap = blankPixmap(tile, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), QSizeF(tile));
    // The card and its outline; hovering lights it a little.
    QColor outline = colors::secondary();
    outline.setAlphaF(0.15f);
    if (hovered) {
        QPainterPath path;
        path.addRoundedRect(area, 10, 10);
        painter.fillPath(path, colors::withOpacity(colors::accent(), 0.08));
    }
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // The tile the keyboard is on: a solid ring in the accent colour, plain to see on any card.
    if (focused) {
        painter.setPen(QPen(colors::accent(), 2.5));
        painter.drawRoundedRect(area.adjusted(1.25, 1.25, -1.25, -1.25), 10, 10);
    }
    // The preview's well.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors::withOpacity(QApplication::palette().color(QPalette::WindowText), 0.06));
    painter.drawRoundedRect(QRectF(preview), 8, 8);
    painter.end();
    return cards_.emplace(key, std::move(pixmap)).first->second;
}

const QPixmap& WindowTileDelegate::iconPixmap(const QIcon& icon, int side, qreal ratio) const {
    // Keyed by the icon's content, not by window, so windows with the same icon share a pixmap;
    // the side keeps the large icon and the small eye apart.
    const auto key = std::make_pair(icon.cacheKey(), side);
    if (const auto found = icons_.find(key); found != icons_.end()) return found->second;
    QPixmap pixmap = blankPixmap({side, side}, ratio);
    QPainter painter(&pixmap);
    icon.paint(&painter, QRect(0, 0, side, side));
    painter.end();
    return icons_.emplace(key, std::move(pixmap)).first->second;
}

const QPixmap& WindowTileDelegate::spinner(qreal ratio) const {
    // Brings any angle into 0 to 359, negative ones too: -45 becomes 315. As the picker turns in
    // steps of 45, at most eight pixmaps are kept for it.
    const int angle = ((spinnerAngle_ % 360) + 360) % 360;
    if (const auto found = spinnerTurns_.find(angle); found != spinnerTurns_.end()) return found->second;
    QPixmap pixmap = blankPixmap({kSpinnerSide, kSpinnerSide}, ratio);
    QPainter painter(&pixmap);
    drawSpinner(&painter, QRect(0, 0, kSpinnerSide, kSpinnerSide), angle);
    painter.end();
    return spinnerTurns_.emplace(angle, std::move(pixmap)).first->second;
}

void WindowTileDelegate::forgetPictures() {
    // Cards, icons and spinner positions do not depend on the windows' pictures and stay for the
    // next paint.
    thumbnails_.clear();
}

void WindowTileDelegate::forgetEverything() {
    dropKept();
}

// Const because paint, which is const, has to call it.
void WindowTileDelegate::dropKept() const {
    cards_.clear();
    icons_.clear();
    spinnerTurns_.clear();
    thumbnails_.clear();
}

void WindowTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const WindowInfo* window = model_.window(index);
    if (window == nullptr) return;
    const TileParts p = layOut(option.rect, *window);
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    if (ratio != ratio_) {
        // Another screen: every kept pixmap was made for the old one.
        dropKept();
        ratio_ = ratio;
    }
    painter->save();

    // The card, its outline, the keyboard's ring and the preview's well, all in one copy.
    painter->drawPixmap(p.tile.topLeft(), card(p.tile.size(), p.preview.translated(-p.tile.topLeft()),
                                               (option.state & QStyle::State_MouseOver) != 0,
                                               (option.state & QStyle::State_HasFocus) != 0, ratio));

    // The preview.
    const QImage thumbnail = model_.thumbnail(window->id);
    if (!thumbnail.isNull()) {
        const QRect room = p.preview.adjusted(6, 6, -6, -6);
        // Keeps the proportions and fills the room in one direction: a 400 by 300 picture in a
        // room of 200 by 120 becomes 160 by 120, with 20 free on either side. A smaller picture is
        // enlarged the same way.
        const QSize fitted = thumbnail.size().scaled(room.size(), Qt::KeepAspectRatio);
        const QRect target(room.x() + (room.width() - fitted.width()) / 2,
                           room.y() + (room.height() - fitted.height()) / 2, fitted.width(), fitted.height());
        // A window not seen before gets an empty entry, whose null pixmap forces the drawing
        // below.
        Finished& finished = thumbnails_[window->id];
        const int version = model_.thumbnailVersion(window->id);
        // A new picture changes the version and a new tile width changes the fitted size; either
        // makes the kept copy stale.
        if (finished.version != version || finished.size != fitted || finished.pixmap.isNull()) {
            // Fitted and rounded once, when the tile first shows this picture.
            QPixmap pixmap = blankPixmap(fitted, ratio);
            QPainter picture(&pixmap);
            picture.setRenderHint(QPainter::Antialiasing);
            picture.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(fitted)), 6, 6);
            picture.setClipPath(clip);
            picture.drawImage(QRect(QPoint(0, 0), fitted), thumbnail);
            picture.end();
            finished = {version, fitted, std::move(pixmap)};
        }
        painter->drawPixmap(target.topLeft(), finished.pixmap);
    } else {
        // Without a picture, an older scaled copy must not stay in memory or come back later.
        thumbnails_.erase(window->id);
        // Icon, gap and spinner are centred as one block of 48 + 8 + 16 = 72, whether or not the
        // spinner shows, so the icon does not jump when a capture starts or ends.
        const int stack = kIconSide + 8 + kSpinnerSide;
        const int top = p.preview.y() + (p.preview.height() - stack) / 2;
        const QRect icon(p.preview.center().x() - kIconSide / 2, top, kIconSide, kIconSide);
        painter->drawPixmap(icon.topLeft(), iconPixmap(model_.applicationIcon(*window), kIconSide, ratio));
        if (model_.showsSpinner() && model_.isCapturing(window->id)) {
            painter->drawPixmap(QPoint(p.preview.center().x() - kSpinnerSide / 2, icon.bottom() + 1 + 8),
                                spinner(ratio));
        }
    }

    // Row 1.
    const QPalette palette = QApplication::palette();
    painter->setFont(nameFont());
    painter->setPen(palette.color(QPalette::WindowText));
    const QString name = QString::fromStdString(tileName(*window));
    painter->drawText(p.name, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont()).elidedText(name, Qt::ElideRight, p.name.width()));
    // layOut leaves this rectangle empty for a window without the badge, so the condition is
    // decided in one place; the eye works the same way.
    if (!p.badge.isEmpty()) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors::withOpacity(colors::accent(), 0.25));
        painter->drawRoundedRect(QRectF(p.badge), 3, 3);
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setFont(badgeFont());
        painter->setPen(palette.color(QPalette::WindowText));
        painter->drawText(p.badge, Qt::AlignCenter, QString::fromUtf8(tiles::fullscreenBadge.data()));
    }
    if (!p.eye.isEmpty()) {
        painter->drawPixmap(p.eye.topLeft(), iconPixmap(eyeSlash_, p.eye.width(), ratio));
    }

    // Row 2.
    painter->setFont(titleFont());
    painter->setPen(colors::secondary());
    const QString title = QString::fromStdString(tileTitle(*window));
    painter->drawText(p.title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(titleFont()).elidedText(title, Qt::ElideRight, p.title.width()));
    painter->setFont(sizeFont());
    painter->setPen(tertiary());
    painter->drawText(p.size, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(tileSize(*window)));
    // Matches the save above. The early return for a missing window comes before that save, so the
    // two stay balanced.
    painter->restore();
}

bool WindowTileDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    const WindowInfo* window = model_.window(index);
    if (event == nullptr || window == nullptr || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const TileParts p = layOut(option.rect, *window);
    QString text;
    // The small parts are tested before the tile, which contains them all and would otherwise win.
    // An empty badge or eye rectangle contains no point, so a mark that is not drawn gives no tip.
    if (p.badge.contains(event->pos())) {
        text = QString::fromStdString(fullscreenBadgeToolTip(*window));
    } else if (p.eye.contains(event->pos())) {
        text = QString::fromUtf8(tiles::offScreenToolTip.data());
    } else if (p.size.contains(event->pos())) {
        text = QString::fromUtf8(tiles::sizeToolTip.data());
    } else if (p.tile.contains(event->pos())) {
        text = QString::fromStdString(tileToolTip(*window));
    }
    if (text.isEmpty()) {
        // Takes down a tip left over from another part; returning true tells the view that the
        // event is dealt with.
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), text, view->viewport());
    return true;
}

}  // namespace halterby::ui
