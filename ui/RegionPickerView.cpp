/*
 * begin() fixes the scale, has the controller name the area to cover and shows the window; from
 * then on pointer events are turned into the server's pixels and handed to the controller.
 * Painting reads the selection back from the controller, and updateSelection() limits each repaint
 * to what the drag changed. Release, Escape, closing and cancel() all end in the controller, whose
 * callback leads to finished(), where the keyboard is released and the result handed on. begin()
 * belongs to a single pick and comes before any drag, since the conversions rest on the scale it
 * reads.
 */
#include "ui/RegionPickerView.h"

#include <cmath>
#include <utility>

#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "ui/DesktopCoordinates.h"
#include "ui/Style.h"

namespace halterby::ui {

namespace {

constexpr int kLabelPadding = 6;
constexpr int kLabelRadius = 6;
constexpr int kHintPaddingX = 12;
constexpr int kHintPaddingY = 8;
constexpr int kHintRadius = 8;

QFont labelFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(ui::font(TextStyle::callout).pointSizeF());
    return f;
}

// The translucent, light "material" the label and the hint sit on.
QColor materialColor() {
    return {246, 246, 246, 225};
}

}  // namespace

RegionPickerView::RegionPickerView(const ScreenSource& screens, RegionPickerDesktop* desktop,
                                   const LogChannel& log, RegionPickerController::Completion completion)
    : QWidget(nullptr,
              Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint | Qt::Tool),
      desktop_(desktop),
      log_(log),
      completion_(std::move(completion)),
      controller_(screens, [this](std::optional<Rect> rect) { finished(rect); }) {
    setObjectName(QStringLiteral("regionPicker"));
    setAccessibleName(QStringLiteral("Region picker"));
    setWindowTitle(QString::fromUtf8(regionPickerWindowTitle));
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is down.
    setMouseTracking(false);
    const auto all = screens.screens();
    // The first screen listed stands for the primary one. Its frame stays in global pixels until
    // begin() shifts it; with no screens it stays empty and the hint is centred on the window
    // instead.
    if (!all.empty()) primaryInView_ = all.front().frame;
}

RegionPickerView::~RegionPickerView() {
    // However the window goes, the keyboard goes back; a pick still open ends unheard.
    isBeingDestroyed_ = true;
    hold_.reset();
    completion_ = nullptr;
    // If this reaches finished(), the flag set above makes it return before hide() and
    // deleteLater() act on an object already being destroyed.
    controller_.cancel();
}

// At a scale of 1.5, a 300 × 150 pixel rectangle at (30, 60) becomes 200 × 100 at (20, 40).
QRectF RegionPickerView::inView(const Rect& pixels) const {
    return {pixels.x / scale_, pixels.y / scale_, pixels.width / scale_, pixels.height / scale_};
}

// The inverse of inView(), left unrounded: at a scale of 1.5 the pointer at (20, 40) gives (30,
// 60).
Point RegionPickerView::inPixels(QPointF view) const {
    return {view.x() * scale_, view.y() * scale_};
}

void RegionPickerView::begin() {
    scale_ = desktopScale();
    const Rect frame = controller_.begin();
    // Moves the primary frame to the window's corner: with the desktop starting at x = -1920, a
    // primary at x = 0 lands at 1920. A second begin() would shift it again.
    primaryInView_ = {primaryInView_.x - frame.x, primaryInView_.y - frame.y, primaryInView_.width,
                      primaryInView_.height};
    // Without a desktop object there is nothing to take a picture with, so the window is treated
    // as composited.
    const bool composited = desktop_ == nullptr || desktop_->isComposited();
    if (!composited) {
        // Taken before the window shows, so the picture is of the desktop, not of the picker.
        if (auto picture = desktop_->captureDesktop(frame)) {
            // The QImage below wraps these bytes without copying them, so they move into the
            // member first and must stay unchanged while still_ is in use.
            stillPixels_ = std::move(*picture);
            still_ = QImage(reinterpret_cast<const uchar*>(stillPixels_.pixels.data()), stillPixels_.width,
                            stillPixels_.height, stillPixels_.width * 4, QImage::Format_ARGB32_Premultiplied);
            // Lets the picture cover the window one to one: 3000 pixels at a scale of 1.5 span
            // 2000 units.
            still_.setDevicePixelRatio(scale_);
        } else {
            log_.error("Cannot read the desktop's picture for the region picker; it shows a dark veil");
        }
    }
    // Must be set before show(), because the native window is created with or without an alpha
    // channel. Over a still picture an opaque window is enough.
    setAttribute(Qt::WA_TranslucentBackground, still_.isNull());
    setGeometry(toQt(frame));
    show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
    if (desktop_ != nullptr) {
        // Asked for after show(), so that the id belongs to a window already on screen.
        hold_ = desktop_->holdKeyboard(static_cast<std::uint64_t>(winId()), [this] { controller_.cancel(); });
    }
}

// The keyboard is released before the completion runs. Taking the completion out of its member
// first means a repeated or nested call finds nothing to run, and deleteLater() keeps the object
// alive until the calls now on the stack have returned.
void RegionPickerView::finished(std::optional<Rect> rect) {
    hold_.reset();
    if (isBeingDestroyed_) return;
    hide();
    deleteLater();
    if (const auto done = std::exchange(completion_, nullptr)) done(rect);
}

// The text gives the size in the server's pixels, while the label is placed in Qt's units. A text
// 70 wide and 15 high makes an 82 × 27 label; centred at (200, 100), its corner rounds to (159,
// 87).
QRect RegionPickerView::labelRect(const Rect& selection) const {
    const QFontMetrics metrics(labelFont());
    const QString text = QString::fromStdString(RegionPickerController::sizeLabel(selection));
    const QSize size(metrics.horizontalAdvance(text) + 2 * kLabelPadding,
                     metrics.height() + 2 * kLabelPadding);
    const QRectF shown = inView(selection);
    const Point centre = RegionPickerController::sizeLabelCentre(
        {shown.x(), shown.y(), shown.width(), shown.height()}, size.width(), width());
    return {static_cast<int>(std::lround(centre.x - size.width() / 2.0)),
            static_cast<int>(std::lround(centre.y - size.height() / 2.0)), size.width(), size.height()};
}

QRect RegionPickerView::hintRect() const {
    QFont f = ui::font(TextStyle::body);
    const QFontMetrics metrics(f);
    const QSize size(metrics.horizontalAdvance(QString::fromUtf8(hintText)) + 2 * kHintPaddingX,
                     metrics.height() + 2 * kHintPaddingY);
    // Centred on the primary monitor rather than on the whole desktop, where two monitors side
    // by side would cut it in half.
    const QRectF area = primaryInView_.isEmpty() ? QRectF(rect()) : inView(primaryInView_);
    // A 324 wide hint on a 1920 wide monitor starting at 1920 begins at 1920 + 1596 / 2 = 2718.
    const int x = static_cast<int>(area.x() + (area.width() - size.width()) / 2);
    const int y = static_cast<int>(area.y() + RegionPickerController::hintTop);
    return {QPoint(x, y), size};
}

// The area a repaint must cover, null without a selection. The box is rounded outwards and widened
// by 3 for the outline and its soft edge, so (100, 50) 200 × 80 becomes (97, 47) 206 × 86. The
// label is joined in because it may lie outside the box.
QRect RegionPickerView::selectionArea() const {
    const auto selection = controller_.currentRect();
    if (!selection) return {};
    const QRect box = inView(*selection)
                          .toAlignedRect()
                          .adjusted(-outlineWidth - 1, -outlineWidth - 1, outlineWidth + 1, outlineWidth + 1);
    return box | labelRect(*selection).adjusted(-1, -1, 1, 1);
}

void RegionPickerView::updateSelection() {
    const QRect now = selectionArea();
    // The darker mask comes and goes over the whole desktop with the first and last selection.
    if (lastDrawn_.isNull() != now.isNull()) {
        update();
    } else {
        // The old area is included so that the previous outline and label are wiped.
        update(lastDrawn_ | now);
    }
    lastDrawn_ = now;
}

void RegionPickerView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    const QRectF all = rect();
    // Source replaces the window's pixels, alpha included, so the veil is stored at its own
    // opacity and not blended with what was there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (!still_.isNull()) {
        painter.drawImage(QPointF(0, 0), still_);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.fillRect(all, QColor::fromRgbF(0, 0, 0, static_cast<float>(veilOpacity)));
    } else {
        painter.fillRect(all, QColor::fromRgbF(0, 0, 0, static_cast<float>(veilOpacity)));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.setRenderHint(QPainter::Antialiasing);

    if (const auto selection = controller_.currentRect()) {
        const QRectF box = inView(*selection);
        QPainterPath mask;
        // The selection lies inside both rectangles and so counts as even, which leaves it
        // unfilled. Outside it the desktop keeps 0.75 × 0.5 = 0.375 of its brightness, inside it
        // 0.75.
        mask.setFillRule(Qt::OddEvenFill);
        mask.addRect(all);
        mask.addRect(box);
        painter.fillPath(mask, QColor::fromRgbF(0, 0, 0, static_cast<float>(maskOpacity)));

        QPen outline(colors::accent(), outlineWidth);
        outline.setCapStyle(Qt::FlatCap);
        outline.setJoinStyle(Qt::MiterJoin);
        outline.setMiterLimit(10);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
    }

    // Drawn after the mask, so the hint is not darkened by it.
    const QRect hint = hintRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(materialColor());
    painter.drawRoundedRect(hint, kHintRadius, kHintRadius);
    painter.setFont(ui::font(TextStyle::body));
    painter.setPen(QColor(30, 30, 30));
    painter.drawText(hint, Qt::AlignCenter, QString::fromUtf8(hintText));

    // The live size goes over the hint: near the top of the screen they meet.
    if (const auto selection = controller_.currentRect()) {
        const QRect label = labelRect(*selection);
        painter.setPen(Qt::NoPen);
        painter.setBrush(materialColor());
        painter.drawRoundedRect(label, kLabelRadius, kLabelRadius);
        painter.setFont(labelFont());
        painter.setPen(QColor(30, 30, 30));
        painter.drawText(label, Qt::AlignCenter,
                         QString::fromStdString(RegionPickerController::sizeLabel(*selection)));
    }
}

void RegionPickerView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressedAt_ = event->position();
    const Point at = inPixels(*pressedAt_);
    // The same point twice starts a drag of no size.
    controller_.dragChanged(at, at);
    updateSelection();
}

void RegionPickerView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return;
    controller_.dragChanged(inPixels(*pressedAt_), inPixels(event->position()));
    updateSelection();
}

void RegionPickerView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressedAt_) return;
    const QPointF start = *std::exchange(pressedAt_, std::nullopt);
    // An Escape seen by the keyboard hold wins over the release, so the drag yields no rectangle.
    if (hold_ && hold_->wasEscapePressed()) {
        controller_.cancel();
        return;
    }
    controller_.dragEnded(inPixels(start), inPixels(event->position()));
}

void RegionPickerView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        controller_.cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RegionPickerView::closeEvent(QCloseEvent* event) {
    // Closing the window counts as a cancel, so the caller still hears that the pick ended.
    controller_.cancel();
    event->accept();
}

}  // namespace halterby::ui
