#pragma once

// The region picker's window: one borderless window over every monitor that shows the desktop
// under a 25 % veil, the selection being dragged with its size, and a hint. Without a
// compositing manager a translucent window would come out black, so the veil is painted over a
// still picture of the desktop taken as the picker opens, as screenshot tools do. The window
// only paints and forwards the pointer and Escape; RegionPickerController decides. It hides
// and deletes itself when the pick ends, and gives the keyboard back on every way out.

#include <memory>
#include <optional>

#include <QImage>
#include <QWidget>

#include "overlays/RegionPickerController.h"
#include "platform/Image.h"
#include "platform/RegionPickerDesktop.h"
#include "platform/ScreenSource.h"
#include "platform/common/Log.h"

namespace halterby::ui {

class RegionPickerView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double veilOpacity = 0.25;
    static constexpr double maskOpacity = 0.5;
    static constexpr int outlineWidth = 2;
    static inline const char* const hintText = "Drag to select a region. Press Esc to cancel.";

    /// `completion` hears the drawn rectangle (global space) or nothing, once. `desktop` may be
    /// null (no X display).
    RegionPickerView(const ScreenSource& screens, RegionPickerDesktop* desktop, const LogChannel& log,
                     RegionPickerController::Completion completion);
    ~RegionPickerView() override;

    /// Covers the monitors, takes the keyboard and waits for a drag.
    void begin();
    /// Ends the pick with nothing, as Escape does.
    void cancel() { controller_.cancel(); }

    [[nodiscard]] const RegionPickerController& controller() const { return controller_; }
    /// True when the veil lies over a still picture of the desktop (no compositing manager).
    [[nodiscard]] bool showsStillPicture() const { return !still_.isNull(); }
    [[nodiscard]] bool holdsKeyboard() const { return hold_ && hold_->isHeld(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void finished(std::optional<Rect> rect);
    /// What changes on screen when the selection goes from its last drawn state to now.
    void updateSelection();
    [[nodiscard]] QRect labelRect(const Rect& selection) const;
    [[nodiscard]] QRect hintRect() const;
    [[nodiscard]] QRect selectionArea() const;
    /// The picker's drag and its desktop are in the server's pixels; Qt paints and reports the
    /// pointer in its own, `scale_` of them to one.
    [[nodiscard]] QRectF inView(const Rect& pixels) const;
    [[nodiscard]] Point inPixels(QPointF view) const;

    RegionPickerDesktop* desktop_;
    LogChannel log_;
    RegionPickerController::Completion completion_;
    RegionPickerController controller_;
    std::unique_ptr<KeyboardHold> hold_;
    Image stillPixels_;  // what `still_` shows; kept alive while the picture is
    QImage still_;
    Rect primaryInView_;  // in the server's pixels, from the picker's corner
    double scale_ = 1;
    std::optional<QPointF> pressedAt_;
    QRect lastDrawn_;  // selection, outline and label as last painted
    bool isBeingDestroyed_ = false;
};

}  // namespace halterby::ui
