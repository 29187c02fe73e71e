#pragma once

#include <QByteArray>
#include <QObject>

namespace halterby::kwin {

/// A picture of what KWin shows, drawn from the windows' own buffers in KWin's stacking order,
/// served on the session bus (org.halterby.KWinPicture1 at /org/halterby/Shell/Picture) when
/// KWin runs with HALTERBY_KWIN_PICTURE=1. It is for the tests: a headless KWin composites
/// without OpenGL, where it offers no screenshots of its own. Client windows come with their
/// contents (shared-memory buffers) under a plain frame for their decoration; KWin's own
/// windows, Halterby's overlays and region picker among them, as drawn.
class ScenePicture : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.halterby.KWinPicture1")

public:
    ScenePicture();
    ~ScenePicture() override;

    /// Whether this KWin was asked to serve the pictures.
    [[nodiscard]] static bool isWanted();

public Q_SLOTS:
    /// The area x, y, width, height of KWin's logical space as a PNG file, over a mid-grey
    /// desktop; the area is cut to the desktop.
    Q_SCRIPTABLE QByteArray Picture(int x, int y, int width, int height);
};

}  // namespace halterby::kwin
