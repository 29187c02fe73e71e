#include "platform/kwin/RegionPicker.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <utility>

#include <core/output.h>
#include <effect/effecthandler.h>
#include <input_event.h>
#include <wayland/seat.h>
#include <wayland_server.h>
#include <window.h>
#include <workspace.h>

namespace halterby::kwin {

namespace {

const QString kHint = QStringLiteral("Drag to select a region. Press Esc to cancel.");
const QColor kVeil(0, 0, 0, 64);   // 25 %
const QColor kMask(0, 0, 0, 128);  // 50 % more outside the selection
const QColor kMaterial(246, 246, 246, 224);
const QColor kText(30, 30, 30);
constexpr int kOutlineWidth = 2;
// In logical pixels: the size label floats this far above the selection, its centre never
// closer than this to the top; the hint's top edge below the primary output's top.
constexpr int kLabelLift = 16;
constexpr int kLabelTopLimit = 20;
constexpr int kHintTop = 24;
constexpr int kLabelPadding = 6;
constexpr QMargins kHintPadding(12, 8, 12, 8);

QFont labelFont() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

QString sizeText(const QRectF& s) {
    return QStringLiteral("%1 \u00d7 %2").arg(int(std::trunc(s.width()))).arg(int(std::trunc(s.height())));
}

bool contains(const auto& list, auto value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Takes `value` out of `list`; true when it was there.
bool take(auto& list, auto value) {
    return std::erase(list, value) > 0;
}

}  // namespace

// After the lock screen, which keeps everything while the screen is locked, and where KWin
// puts its own window selection, which this is a kind of.
RegionPicker::RegionPicker() : KWin::InputEventFilter(KWin::InputFilterOrder::WindowSelector) {
    KWin::input()->installInputEventFilter(this);
    // A locked screen hides the picker and takes the input from it: it ends as Escape ends it.
    connect(KWin::waylandServer(), &KWin::WaylandServer::lockStateChanged, this, [this] {
        if (isOpen() && KWin::waylandServer()->isScreenLocked()) end(std::nullopt);
    });
}

RegionPicker::~RegionPicker() = default;

bool RegionPicker::open(Ended ended) {
    close();
    const bool isHeldElsewhere = KWin::waylandServer()->isScreenLocked() ||
                                 KWin::input()->isSelectingWindow() ||
                                 KWin::waylandServer()->seat()->isDrag() ||
                                 (KWin::effects != nullptr &&
                                  (KWin::effects->hasKeyboardGrab() || KWin::effects->isMouseInterception()));
    if (isHeldElsewhere) return false;
    if (!window_) {
        window_ = std::make_unique<OverlayWindow>(
            false, [this](QPainter& painter, const QRect& dirty) { paint(painter, dirty); });
        window_->setTitle(QStringLiteral("Halterby region picker"));
    }
    ended_ = std::move(ended);
    start_.reset();
    current_ = KWin::input()->globalPointer();
    desktop_ = KWin::workspace()->geometry();
    window_->showAt(desktop_);
    raise();
    return true;
}

void RegionPicker::close() {
    if (!isOpen()) return;
    ended_ = nullptr;
    start_.reset();
    window_->hide();
}

void RegionPicker::raise() {
    if (!isOpen()) return;
    if (KWin::Window* w = KWin::workspace()->findInternal(window_.get())) KWin::workspace()->raiseWindow(w);
}

void RegionPicker::desktopChanged() {
    if (!isOpen()) return;
    desktop_ = KWin::workspace()->geometry();
    window_->showAt(desktop_);
    window_->repaint(QRect(QPoint(), desktop_.size()));
}

void RegionPicker::end(const std::optional<Drag>& drag) {
    // The callback may open the next picker, so it runs from a copy, last.
    const Ended ended = ended_;
    close();
    if (ended) ended(drag);
}

QRectF RegionPicker::selection() const {
    if (!start_) return {};
    const QPointF a = *start_ - desktop_.topLeft();
    const QPointF b = current_ - desktop_.topLeft();
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

QRect RegionPicker::labelRect(const QRectF& s) const {
    const QFontMetrics metrics(labelFont());
    const QSize size =
        metrics.size(Qt::TextSingleLine, sizeText(s)) + QSize(2 * kLabelPadding, 2 * kLabelPadding);
    double x = s.x() + s.width() / 2;
    // A label wider than the desktop cannot fit either way; it stays on the selection.
    if (size.width() < desktop_.width())
        x = std::clamp(x, size.width() / 2.0, desktop_.width() - size.width() / 2.0);
    const double y = std::max(s.y() - kLabelLift, double(kLabelTopLimit));
    return {int(std::lround(x - size.width() / 2.0)), int(std::lround(y - size.height() / 2.0)), size.width(),
            size.height()};
}

QRegion RegionPicker::drawnSelection() const {
    if (!start_) return {};
    const QRectF s = selection();
    const int reach = kOutlineWidth;
    return QRegion(s.toAlignedRect().adjusted(-reach, -reach, reach, reach)) + labelRect(s);
}

void RegionPicker::paint(QPainter& painter, const QRect& dirty) const {
    painter.fillRect(dirty, kVeil);
    painter.setRenderHint(QPainter::Antialiasing);
    if (start_) {
        const QRectF s = selection();
        QPainterPath outside;
        outside.addRect(QRectF(QPointF(), desktop_.size()));
        outside.addRect(s);
        painter.fillPath(outside, kMask);
        // The line is centred on the selection's edge.
        painter.setPen(QPen(QGuiApplication::palette().color(QPalette::Highlight), kOutlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(s);
    }

    painter.setPen(Qt::NoPen);
    const QList<KWin::Output*> outputs = KWin::workspace()->outputOrder();
    const QRect primary = outputs.isEmpty() ? desktop_ : outputs.first()->geometry();
    const QFont body = QGuiApplication::font();
    const QSize hintSize = QFontMetrics(body).size(Qt::TextSingleLine, kHint).grownBy(kHintPadding);
    const QRect hint(primary.x() - desktop_.x() + (primary.width() - hintSize.width()) / 2,
                     primary.y() - desktop_.y() + kHintTop, hintSize.width(), hintSize.height());
    painter.setBrush(kMaterial);
    painter.drawRoundedRect(hint, 8, 8);
    painter.setPen(kText);
    painter.setFont(body);
    painter.drawText(hint, Qt::AlignCenter, kHint);

    // The live size goes over the hint: near the top of the screen they meet.
    if (start_) {
        const QRectF s = selection();
        const QRect label = labelRect(s);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kMaterial);
        painter.drawRoundedRect(label, kLabelPadding, kLabelPadding);
        painter.setPen(kText);
        painter.setFont(labelFont());
        painter.drawText(label, Qt::AlignCenter, sizeText(s));
    }
}

bool RegionPicker::pointerMotion(KWin::PointerMotionEvent* event) {
    if (!isOpen()) return false;
    const QRegion before = drawnSelection();
    current_ = event->position;
    if (start_) window_->scheduleRepaint(before + drawnSelection());
    return true;
}

bool RegionPicker::pointerButton(KWin::PointerButtonEvent* event) {
    if (event->state == KWin::PointerButtonState::Released) {
        if (!take(swallowedButtons_, event->nativeButton)) return false;
        if (isOpen() && event->button == Qt::LeftButton && start_) end(Drag{*start_, event->position});
        return true;
    }
    if (!isOpen()) return false;
    swallowedButtons_.push_back(event->nativeButton);
    if (event->button == Qt::LeftButton && !start_) {
        start_ = event->position;
        current_ = event->position;
        // Everything outside the selection darkens.
        window_->scheduleRepaint(QRect(QPoint(), desktop_.size()));
    }
    return true;
}

bool RegionPicker::pointerAxis(KWin::PointerAxisEvent*) {
    return isOpen();
}

bool RegionPicker::keyboardKey(KWin::KeyboardKeyEvent* event) {
    if (event->state == KWin::KeyboardKeyState::Released) return take(swallowedKeys_, event->nativeScanCode);
    if (event->state == KWin::KeyboardKeyState::Repeated)
        return contains(swallowedKeys_, event->nativeScanCode);
    if (!isOpen()) return false;
    // Every other key is swallowed: the picker has the keyboard until it ends.
    swallowedKeys_.push_back(event->nativeScanCode);
    if (event->key == Qt::Key_Escape) end(std::nullopt);
    return true;
}

bool RegionPicker::touchDown(qint32 id, const QPointF&, std::chrono::microseconds) {
    if (!isOpen()) return false;
    swallowedTouches_.push_back(id);
    return true;
}

bool RegionPicker::touchMotion(qint32 id, const QPointF&, std::chrono::microseconds) {
    return contains(swallowedTouches_, id);
}

bool RegionPicker::touchUp(qint32 id, std::chrono::microseconds) {
    return take(swallowedTouches_, id);
}

}  // namespace halterby::kwin
