#include "ui/DesktopCoordinates.h"

#include <QGuiApplication>
#include <QScreen>

namespace halterby::ui {

QPoint globalOriginInQt() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->geometry().topLeft() : QPoint(0, 0);
}

QRect toQt(const Rect& global) {
    const QPoint origin = globalOriginInQt();
    return {static_cast<int>(global.x) + origin.x(), static_cast<int>(global.y) + origin.y(),
            static_cast<int>(global.width), static_cast<int>(global.height)};
}

}  // namespace halterby::ui
