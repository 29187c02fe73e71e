#pragma once

// Pictures of a headless KWin's desktop, drawn by Halterby's plugin from the windows' buffers
// (KWin composites there without OpenGL and takes no screenshots itself), to read pixels from
// and to keep in the build's test-artefacts directory.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>
#include <cstdlib>
#include <string>

#include "tests/gnome/support/ShellBus.h"

namespace halterby::kwintest {

/// The desktop's colour in the pictures.
inline const QColor kDesktop(128, 128, 128);

/// The area x, y, width, height of the desktop as KWin shows it over a mid-grey background; a
/// null image when the plugin drew none.
inline QImage picture(gnometest::ShellBus& bus, int x, int y, int width, int height) {
    auto reply = bus.callOn(gnometest::ShellBus::kService, "/org/halterby/Shell/Picture",
                            "org.halterby.KWinPicture1", "Picture", "iiii", x, y, width, height);
    std::string png;
    if (!reply.readBytes(png)) return {};
    return QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG");
}

/// Keeps `image` as test-artefacts/`name`.png.
inline void keep(const QImage& image, const char* name) {
    QDir().mkpath(QStringLiteral(HALTERBY_ARTEFACT_DIR));
    image.save(QStringLiteral(HALTERBY_ARTEFACT_DIR "/%1.png").arg(QLatin1String(name)));
}

/// Whether each channel of `a` lies within `tolerance` of `b`'s.
inline bool isNear(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace halterby::kwintest
