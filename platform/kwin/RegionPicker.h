#pragma once

#include <QObject>
#include <QPointF>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <input.h>

#include "platform/kwin/Overlays.h"

namespace halterby::kwin {

/// The region picker, drawn by KWin itself: one window of KWin's own over every output with a
/// 25 % veil, the selection being dragged with its size, and a hint. While it is open it has
/// the pointer's buttons and the keyboard to itself, after the lock screen and ahead of KWin's
/// shortcuts, its effects and every client, and it hears the drag in KWin's logical space, the
/// space the pointer is held in. It only shows the drag and tells where it began and ended.
class RegionPicker : public QObject, public KWin::InputEventFilter {
    Q_OBJECT

public:
    struct Drag {
        QPointF start;
        QPointF end;
    };
    /// The drag's corners when the left button went up after a press, nothing for Escape or
    /// a locked screen.
    using Ended = std::function<void(const std::optional<Drag>& drag)>;

    RegionPicker();
    ~RegionPicker() override;

    /// Replaces a picker still open, without a word to that one. False when KWin cannot hand
    /// the pointer and the keyboard over now (the screen is locked, an effect or a drag holds
    /// them, KWin is picking a window itself); then `ended` is never called.
    [[nodiscard]] bool open(Ended ended);
    /// Takes an open picker down; nobody is told.
    void close();
    [[nodiscard]] bool isOpen() const { return static_cast<bool>(ended_); }
    /// Puts the picker above everything else KWin holds of Halterby's.
    void raise();
    /// Covers the desktop as it is now (an output came or went).
    void desktopChanged();

    bool pointerMotion(KWin::PointerMotionEvent* event) override;
    bool pointerButton(KWin::PointerButtonEvent* event) override;
    bool pointerAxis(KWin::PointerAxisEvent* event) override;
    bool keyboardKey(KWin::KeyboardKeyEvent* event) override;
    bool touchDown(qint32 id, const QPointF& pos, std::chrono::microseconds time) override;
    bool touchMotion(qint32 id, const QPointF& pos, std::chrono::microseconds time) override;
    bool touchUp(qint32 id, std::chrono::microseconds time) override;

private:
    void end(const std::optional<Drag>& drag);
    /// The selection, in the window's coordinates.
    [[nodiscard]] QRectF selection() const;
    /// Where the selection and its size label are drawn, in the window's coordinates.
    [[nodiscard]] QRegion drawnSelection() const;
    [[nodiscard]] QRect labelRect(const QRectF& selection) const;
    void paint(QPainter& painter, const QRect& dirty) const;

    std::unique_ptr<OverlayWindow> window_;
    Ended ended_;
    QRect desktop_;
    std::optional<QPointF> start_;
    QPointF current_;
    // Presses the picker took: their releases (and repeats) are its too, or a client would see
    // half a key or a button. They outlive the picker.
    std::vector<quint32> swallowedKeys_;
    std::vector<quint32> swallowedButtons_;
    std::vector<qint32> swallowedTouches_;
};

}  // namespace halterby::kwin
