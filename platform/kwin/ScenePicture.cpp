/*
 * Paints the windows into an image in memory, lowest first so that higher ones cover them, and
 * returns it encoded as PNG bytes. The constructor puts the object on the session bus and the
 * destructor takes it off, so it answers for as long as it lives. It claims no bus name itself,
 * and nothing is kept from one picture to the next.
 */
#include "platform/kwin/ScenePicture.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QImage>
#include <QPainter>

#include <core/graphicsbuffer.h>
#include <core/graphicsbufferview.h>
#include <internalwindow.h>
#include <wayland/surface.h>
#include <window.h>
#include <workspace.h>

namespace halterby::kwin {

namespace {

constexpr auto kObjectPath = "/org/halterby/Shell/Picture";

// KWin's own windows keep their buffer on the window itself, while a client's hangs on its
// surface. Null when there is no surface or nothing attached to it, so callers must check.
KWin::GraphicsBuffer* bufferOf(KWin::Window* w) {
    if (auto* internal = qobject_cast<KWin::InternalWindow*>(w)) return internal->graphicsBuffer();
    return w->surface() != nullptr ? w->surface()->buffer() : nullptr;
}

}  // namespace

bool ScenePicture::isWanted() {
    return qEnvironmentVariableIntValue("HALTERBY_KWIN_PICTURE") == 1;
}

ScenePicture::ScenePicture() {
    QDBusConnection::sessionBus().registerObject(QString::fromLatin1(kObjectPath), this,
                                                 QDBusConnection::ExportScriptableSlots);
}

ScenePicture::~ScenePicture() {
    QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(kObjectPath));
}

QByteArray ScenePicture::Picture(int x, int y, int width, int height) {
    const QRect area = QRect(x, y, width, height).intersected(KWin::workspace()->geometry());
    if (area.isEmpty()) return {};
    QImage picture(area.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(128, 128, 128));
    QPainter painter(&picture);
    // Windows are placed in desktop coordinates: with an area starting at (1920, 0), one at (2000,
    // 100) lands at (80, 100) in the picture.
    painter.translate(-area.topLeft());
    for (KWin::Window* w : KWin::workspace()->stackingOrder()) {
        if (w->isDeleted() || !w->readyForPainting() || w->isHidden() || w->isMinimized() ||
            !w->isOnCurrentDesktop())
            continue;
        painter.setOpacity(w->opacity());
        if (w->isDecorated()) {
            painter.fillRect(w->frameGeometry(), QColor(224, 224, 224));
            painter.setPen(QColor(64, 64, 64));
            painter.drawRect(w->frameGeometry().adjusted(0, 0, -1, -1));
        }
        if (KWin::GraphicsBuffer* buffer = bufferOf(w)) {
            // A buffer that cannot be read as an image gives a null view, and the window then
            // shows at most its plain frame.
            const KWin::GraphicsBufferView view(buffer);
            if (!view.isNull()) painter.drawImage(w->bufferGeometry(), *view.image());
        }
    }
    painter.end();
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    picture.save(&out, "PNG");
    return png;
}

}  // namespace halterby::kwin
