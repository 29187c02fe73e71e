#pragma once

#include <QBackingStore>
#include <QColor>
#include <QRect>
#include <QString>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace halterby::kwin {

/// What SetOverlays asks for, every number checked: the border's frame and its stroke, the
/// dimming's hole, and the shields, in KWin's logical space.
struct OverlayRequest {
    struct Border {
        QRectF frame;
        QColor color;
        double lineWidth = 0;
        double padding = 0;
    };
    struct Dim {
        QRectF hole;
        double opacity = 0;
    };
    std::optional<Border> border;
    std::optional<Dim> dim;
    std::vector<QRectF> shields;

    /// Reads the JSON object SetOverlays takes; nothing and `error` naming the first fault when
    /// it is not one. A missing or null border or dim means none, a missing shield list none.
    static std::optional<OverlayRequest> parse(const QString& text, QString& error);
};

/// The four strips of a border drawn in `border`'s frame, whose stroke is centred on the outline
/// `padding` in from the frame, so it runs along the held area's edge, half inside and half out.
std::vector<QRect> borderStrips(const OverlayRequest::Border& border);
/// The bands of `desktop` around the dimming's hole.
std::vector<QRect> dimBands(const QRect& desktop, const QRectF& hole);

/// A window of KWin's own, drawn above every client (KWin keeps its internal windows in its
/// top layer). It never takes the keyboard focus, and KWin neither places, decorates nor moves
/// it. One that lets input through is only drawn; one that does not takes every press, release
/// and scroll over it, which then reaches no client.
class OverlayWindow : public QWindow {
public:
    using Painter = std::function<void(QPainter& painter, const QRect& dirty)>;

    OverlayWindow(bool letsInputThrough, Painter painter);
    ~OverlayWindow() override;

    /// Shows the window at `geometry` (logical pixels), drawn at once: by the time this returns
    /// KWin has its picture and, for one that takes input, hit-tests it.
    void showAt(const QRect& geometry);
    /// Draws `dirty` (window coordinates) again now.
    void repaint(const QRegion& dirty);
    /// Draws `dirty` again on the window's next update: changes faster than the screen shows
    /// them make one repaint.
    void scheduleRepaint(const QRegion& dirty);

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;

private:
    QBackingStore store_;
    Painter painter_;
    QSize paintedSize_;
    QRegion pending_;
};

/// The border, the dimming and the shields, as the last SetOverlays asked. The windows are
/// kept and moved from one request to the next: a window KWin has not seen before fades in.
class Overlays {
public:
    Overlays();
    ~Overlays();
    Overlays(const Overlays&) = delete;
    Overlays& operator=(const Overlays&) = delete;

    /// Replaces what is shown.
    void show(const OverlayRequest& request);
    void clear() { show(OverlayRequest{}); }
    /// Lays the last request out again, over the desktop as it is now (an output came or went).
    void desktopChanged() { show(shown_); }

private:
    struct Strip {
        std::unique_ptr<OverlayWindow> window;
        QColor color;
    };

    OverlayRequest shown_;
    std::vector<std::unique_ptr<Strip>> strips_;
    std::vector<std::unique_ptr<OverlayWindow>> shields_;
    std::size_t stripsShown_ = 0;
    std::size_t shieldsShown_ = 0;
};

}  // namespace halterby::kwin
