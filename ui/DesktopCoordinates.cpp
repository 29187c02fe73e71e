/*
 * Converts rectangles from global space to Qt's coordinates. toQt() shifts the rectangle's corner
 * by the primary screen's origin, finds the screen holding that point and scales down around that
 * screen's own corner, so screens may differ in scale.
 */
#include "ui/DesktopCoordinates.h"

#include <cmath>

#include <QGuiApplication>
#include <QScreen>

namespace halterby::ui {

namespace {

// The screen showing a point of the root window, in the server's pixels.
const QScreen* screenShowing(QPoint native) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect logical = screen->geometry();
        const double scale = screen->devicePixelRatio();
        // Only the size is scaled, since the corner is already in server pixels: 1920x1080 at a
        // factor of 2 covers 3840x2160.
        const QRect inPixels(logical.topLeft(),
                             QSize(static_cast<int>(std::lround(logical.width() * scale)),
                                   static_cast<int>(std::lround(logical.height() * scale))));
        if (inPixels.contains(native)) return screen;
    }
    // A point on no screen counts as the primary's; null when there is none.
    return QGuiApplication::primaryScreen();
}

}  // namespace

QPoint globalOriginInQt() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->geometry().topLeft() : QPoint(0, 0);
}

double desktopScale() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr && primary->devicePixelRatio() > 0 ? primary->devicePixelRatio() : 1.0;
}

QRect toQt(const Rect& global) {
    const QPoint origin = globalOriginInQt();
    const QPoint native(static_cast<int>(global.x) + origin.x(), static_cast<int>(global.y) + origin.y());
    const QScreen* screen = screenShowing(native);
    if (screen == nullptr)
        return {native, QSize(static_cast<int>(global.width), static_cast<int>(global.height))};
    const QPoint corner = screen->geometry().topLeft();
    const double scale = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    // With a corner at x 3840 and a factor of 2, native x 4040 becomes 3840 + 200 / 2 = 3940.
    const auto down = [scale](double pixels) { return static_cast<int>(std::lround(pixels / scale)); };
    return {corner.x() + down(native.x() - corner.x()), corner.y() + down(native.y() - corner.y()),
            down(global.width), down(global.height)};
}

}  // namespace halterby::ui
