/*
 * Turns a JSON request into on-screen overlays made of the compositor's own windows: a border, a
 * dimming with a hole in it, and shields that take clicks. `parse` checks the whole text before
 * anything is shown, and `show` then cuts the border and the dimming into plain rectangles, one
 * window for each. Each request replaces the one before, so a part it leaves out is taken down.
 * Windows are kept hidden for reuse rather than destroyed, and each paints itself through its
 * backing store when its size, colour or exposure calls for it.
 */
#include "platform/kwin/Overlays.h"

#include <QExposeEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <window.h>
#include <workspace.h>

namespace halterby::kwin {

namespace {

// More shields than any real desktop needs; a bound keeps a confused caller from filling the
// desktop with windows.
constexpr qsizetype kMostShields = 64;

// Thrown by the helpers below and caught inside `OverlayRequest::parse`, so a bad member deep in
// the request ends the parse without each level passing the failure up.
struct ParseError {
    QString message;
};

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// The finite member `key` of `object`, with both bounds allowed. A missing member fails like one
// of the wrong type, since its value is undefined and so no double. `where` only names the place
// in the message, as in "border.red must lie in 0..1".
double number(const QJsonObject& object, const QString& key, const QString& where, double min = -kUnbounded,
              double max = kUnbounded) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        throw ParseError{QStringLiteral("%1.%2 must be a number").arg(where, key)};
    const double n = value.toDouble();
    if (n < min || n > max)
        throw ParseError{QStringLiteral("%1.%2 must lie in %3..%4").arg(where, key).arg(min).arg(max)};
    return n;
}

QJsonObject objectAt(const QJsonValue& value, const QString& where) {
    if (!value.isObject()) throw ParseError{QStringLiteral("%1 must be an object").arg(where)};
    return value.toObject();
}

// Position may be negative, as a stage can reach left of or above its origin; size may be zero but
// not negative.
QRectF rectangle(const QJsonObject& object, const QString& where) {
    return {number(object, QStringLiteral("x"), where), number(object, QStringLiteral("y"), where),
            number(object, QStringLiteral("width"), where, 0),
            number(object, QStringLiteral("height"), where, 0)};
}

// A null counts as left out, so {"border": null} asks for no border, while a border of any other
// wrong type is an error.
bool isGiven(const QJsonObject& root, const QString& key) {
    const QJsonValue value = root.value(key);
    return !value.isUndefined() && !value.isNull();
}

QRect rounded(const QRectF& r) {
    return {int(std::lround(r.x())), int(std::lround(r.y())), int(std::lround(r.width())),
            int(std::lround(r.height()))};
}

QRect desktop() {
    return KWin::workspace()->geometry();
}

}  // namespace

// Gives a complete request or none: the first fault found fills `error` and drops what was read so
// far. `error` is left untouched on success. An empty object is valid and, once shown, clears the
// screen.
std::optional<OverlayRequest> OverlayRequest::parse(const QString& text, QString& error) {
    QJsonParseError jsonError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &jsonError);
    if (jsonError.error != QJsonParseError::NoError) {
        error = QStringLiteral("not JSON: ") + jsonError.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        error = QStringLiteral("the overlays must be a JSON object");
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    try {
        OverlayRequest request;
        if (isGiven(root, QStringLiteral("border"))) {
            const QString where = QStringLiteral("border");
            const QJsonObject b = objectAt(root.value(where), where);
            Border border;
            border.frame = rectangle(b, where);
            border.color = QColor::fromRgbF(float(number(b, QStringLiteral("red"), where, 0, 1)),
                                            float(number(b, QStringLiteral("green"), where, 0, 1)),
                                            float(number(b, QStringLiteral("blue"), where, 0, 1)),
                                            float(number(b, QStringLiteral("alpha"), where, 0, 1)));
            border.lineWidth = number(b, QStringLiteral("lineWidth"), where, 0, 1000);
            border.padding = number(b, QStringLiteral("padding"), where, 0, 1000);
            request.border = border;
        }
        if (isGiven(root, QStringLiteral("dim"))) {
            const QString where = QStringLiteral("dim");
            const QJsonObject d = objectAt(root.value(where), where);
            request.dim = Dim{rectangle(d, where), number(d, QStringLiteral("opacity"), where, 0, 1)};
        }
        if (isGiven(root, QStringLiteral("shield"))) {
            const QJsonValue value = root.value(QStringLiteral("shield"));
            if (!value.isArray()) throw ParseError{QStringLiteral("shield must be an array")};
            const QJsonArray shields = value.toArray();
            // Counted before any element is read, so an overlong array costs no further work.
            if (shields.size() > kMostShields)
                throw ParseError{QStringLiteral("at most %1 shields").arg(kMostShields)};
            for (qsizetype i = 0; i < shields.size(); ++i) {
                const QString where = QStringLiteral("shield[%1]").arg(i);
                request.shields.push_back(rectangle(objectAt(shields.at(i), where), where));
            }
        }
        return request;
    } catch (const ParseError& e) {
        error = e.message;
        return std::nullopt;
    }
}

// Four strips along the frame: top, bottom, left, right. The line is centred on the frame's edge,
// and padding moves it inwards. A frame at (100, 100) of 400 by 300 with line width 4 and no
// padding has inset -2, so the outer rectangle is (98, 98) of 404 by 304. The top strip is 404 by
// 4 and the left one starts at y 102, 296 high: the sides stop short of the corners, which a
// translucent colour would otherwise cover twice.
std::vector<QRect> borderStrips(const OverlayRequest::Border& border) {
    const int w = std::max(1, int(std::lround(border.lineWidth)));
    const double inset = border.padding - border.lineWidth / 2;
    const QRect r = rounded(border.frame.adjusted(inset, inset, -inset, -inset));
    const int x = r.x(), y = r.y(), width = r.width(), height = r.height();
    return {{x, y, width, w},
            {x, y + height - w, width, w},
            {x, y + w, w, height - 2 * w},
            {x + width - w, y + w, w, height - 2 * w}};
}

// The desktop less the hole, as bands that don't overlap: top and bottom run the full width, left
// and right only beside the hole. On 1920 by 1080, a hole at (100, 200) of 300 by 400 gives bands
// 200 and 480 high, then 100 and 1520 wide. Edges are summed by hand because QRect::right() is one
// less than x plus width.
std::vector<QRect> dimBands(const QRect& all, const QRectF& hole) {
    const QRect h = rounded(hole);
    const int right = h.x() + h.width();
    const int bottom = h.y() + h.height();
    const int allRight = all.x() + all.width();
    const int allBottom = all.y() + all.height();
    return {{all.x(), all.y(), all.width(), h.y() - all.y()},
            {all.x(), bottom, all.width(), allBottom - bottom},
            {all.x(), h.y(), h.x() - all.x(), h.height()},
            {right, h.y(), allRight - right, h.height()}};
}

OverlayWindow::OverlayWindow(bool letsInputThrough, Painter painter)
    : store_(this), painter_(std::move(painter)) {
    setSurfaceType(QSurface::RasterSurface);
    // A tooltip to KWin: its effects fade it in as they fade a tooltip, rather than grow it
    // from the middle as they do a new application window. Tooltips take no popup grab.
    Qt::WindowFlags flags =
        Qt::ToolTip | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus;
    if (letsInputThrough) {
        flags |= Qt::WindowTransparentForInput;
        // What KWin 6.3 hit-tests an internal window by; later releases read the flag.
        setProperty("outputOnly", true);
    }
    setFlags(flags);
    // Gone at once when taken down: a fading border would trail behind a window that moved.
    setProperty("KWIN_SKIP_CLOSE_ANIMATION", true);
    setProperty("_q_showWithoutActivating", true);
}

OverlayWindow::~OverlayWindow() = default;

// Moving a window without resizing it paints nothing, as its buffer still fits. The skip flags are
// set only after show(), when KWin has a window of its own to find, and again each time a hidden
// one returns.
void OverlayWindow::showAt(const QRect& geometry) {
    if (this->geometry() != geometry) setGeometry(geometry);
    const bool isNew = !isVisible();
    if (isNew) show();
    // KWin's windows of its own get their events at once: by now the window is mapped and
    // exposed, and painted unless it was not exposed.
    if (paintedSize_ != size()) repaint(QRect(QPoint(), size()));
    // Not a window to switch to: the Overview, the task switcher and the pager leave it out.
    if (KWin::Window* w = isNew ? KWin::workspace()->findInternal(this) : nullptr) {
        w->setSkipSwitcher(true);
        w->setSkipTaskbar(true);
        w->setSkipPager(true);
    }
}

void OverlayWindow::repaint(const QRegion& dirty) {
    if (!isExposed() || size().isEmpty()) return;
    const QRect all(QPoint(), size());
    QRegion region = dirty.intersected(all);
    // A resized store has no content to rely on, so the whole window is painted however little was
    // asked for.
    if (paintedSize_ != size()) {
        store_.resize(size());
        region = all;
    }
    if (region.isEmpty()) return;
    store_.beginPaint(region);
    // This block also ends the QPainter, which must be done with the device before endPaint().
    if (QPaintDevice* device = store_.paintDevice()) {
        QPainter painter(device);
        painter.setClipRegion(region);
        painter_(painter, region.boundingRect());
    }
    store_.endPaint();
    store_.flush(region);
    paintedSize_ = size();
}

// Only the first call asks for an update; areas added before it arrives are joined and painted in
// one go.
void OverlayWindow::scheduleRepaint(const QRegion& dirty) {
    if (pending_.isEmpty()) requestUpdate();
    pending_ += dirty;
}

bool OverlayWindow::event(QEvent* event) {
    if (event->type() == QEvent::UpdateRequest) {
        // Emptied before painting, so an area scheduled by the painter itself asks for a fresh
        // update instead of being lost.
        repaint(std::exchange(pending_, QRegion()));
        return true;
    }
    return QWindow::event(event);
}

void OverlayWindow::exposeEvent(QExposeEvent*) {
    if (!isExposed()) {
        // Unmapped: KWin dropped the window's buffers with it.
        paintedSize_ = QSize();
        return;
    }
    repaint(QRect(QPoint(), size()));
}

Overlays::Overlays() = default;
Overlays::~Overlays() = default;

void Overlays::show(const OverlayRequest& request) {
    shown_ = request;
    const QRect all = desktop();
    // Clipped to the desktop: a rectangle given far larger would otherwise cost a buffer of its
    // size in the compositor.
    const auto visible = [&](const QRect& r) { return r.intersected(all); };

    std::vector<std::pair<QRect, QColor>> strips;
    if (request.dim && request.dim->opacity > 0) {
        QColor shade(Qt::black);
        shade.setAlphaF(float(request.dim->opacity));
        for (const QRect& band : dimBands(all, request.dim->hole)) strips.emplace_back(visible(band), shade);
    }
    if (request.border && request.border->lineWidth > 0 && request.border->color.alpha() > 0) {
        for (const QRect& strip : borderStrips(*request.border))
            strips.emplace_back(visible(strip), request.border->color);
    }
    // A hole touching the desktop's top edge leaves a top band of height 0, for example. Dropping
    // it closes the gap, so a window in `strips_` belongs to no fixed side and may serve another
    // one next time.
    std::erase_if(strips, [](const auto& s) { return s.first.isEmpty(); });

    std::vector<QRect> shields;
    for (const QRectF& shield : request.shields) {
        if (const QRect r = visible(rounded(shield)); !r.isEmpty()) shields.push_back(r);
    }

    // Those shown stay below those shown anew, which KWin stacks on top: the border above the
    // dimming, in the order given.
    for (std::size_t i = 0; i < strips.size(); ++i) {
        if (i == strips_.size()) {
            auto strip = std::make_unique<Strip>();
            // The painter keeps this pointer, which stays good as `strips_` grows because each
            // Strip has its own allocation. It reads the colour when it paints, so a reused window
            // needs no new painter.
            Strip* s = strip.get();
            strip->window = std::make_unique<OverlayWindow>(true, [s](QPainter& painter, const QRect& dirty) {
                // Replaces what the buffer held instead of blending with it; a half-opaque shade
                // painted twice would otherwise come out three quarters opaque.
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.fillRect(dirty, s->color);
            });
            strip->window->setTitle(QStringLiteral("Halterby overlay"));
            strips_.push_back(std::move(strip));
        }
        Strip& strip = *strips_[i];
        const bool recolored = strip.color != strips[i].second;
        // Set before showAt(), which may paint at once and would use the old colour.
        strip.color = strips[i].second;
        strip.window->showAt(strips[i].first);
        // showAt() leaves a window of unchanged size unpainted, so a new colour alone needs this.
        if (recolored) strip.window->repaint(QRect(QPoint(), strip.window->size()));
    }
    // Going from eight strips to four hides windows 4 to 7; those past the earlier count are
    // hidden already.
    for (std::size_t i = strips.size(); i < stripsShown_; ++i) strips_[i]->window->hide();
    stripsShown_ = strips.size();

    for (std::size_t i = 0; i < shields.size(); ++i) {
        if (i == shields_.size()) {
            // Made to take input, unlike the strips, and with nothing to draw: catching the clicks
            // is its whole work.
            shields_.push_back(std::make_unique<OverlayWindow>(false, [](QPainter&, const QRect&) {}));
            shields_.back()->setTitle(QStringLiteral("Halterby click shield"));
        }
        shields_[i]->showAt(shields[i]);
    }
    for (std::size_t i = shields.size(); i < shieldsShown_; ++i) shields_[i]->hide();
    shieldsShown_ = shields.size();
}

}  // namespace halterby::kwin
