#pragma once

// Windows of Halterby's own that lie over the whole desktop: the border around the lock, the
// dimming outside it and the panels that take clicks outside it. None of them ever takes the
// focus, activates the program or appears in the window list; all stay above other windows.

#include <memory>

#include "platform/GeometryTypes.h"

namespace halterby {

/// A colour in sRGB with its opacity, each from 0 to 1.
struct OverlayColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const OverlayColor&, const OverlayColor&) = default;
};

/// What the border window draws: one stroked rectangle `padding` in from its edges.
struct BorderDrawing {
    OverlayColor strokeColor;
    double lineWidth = 0;
    double padding = 0;
    friend bool operator==(const BorderDrawing&, const BorderDrawing&) = default;
};

/// What the dim window draws: black at `opacity` over `globalBounds` except the hole `rect`
/// (both global space; the window covers `globalBounds`).
struct DimDrawing {
    Rect rect;
    Rect globalBounds;
    double opacity = 0;
    friend bool operator==(const DimDrawing&, const DimDrawing&) = default;
};

class OverlayWindow {
public:
    virtual ~OverlayWindow() = default;
    /// Moves and resizes the window to `frame` (global space) without showing it.
    virtual void place(const Rect& frame) = 0;
    /// Shows the window above every other one, without taking the focus.
    virtual void show() = 0;
    virtual void hide() = 0;
    [[nodiscard]] virtual bool isVisible() const = 0;
};

/// Draws the border; clicks pass through it to whatever lies beneath.
class BorderWindow : public OverlayWindow {
public:
    virtual void draw(const BorderDrawing& drawing) = 0;
};

/// Darkens the desktop; clicks pass through it.
class DimWindow : public OverlayWindow {
public:
    virtual void draw(const DimDrawing& drawing) = 0;
};

/// Invisible; takes every button press over its area and passes it nowhere.
class ShieldPanel : public OverlayWindow {};

class OverlayWindows {
public:
    virtual ~OverlayWindows() = default;
    [[nodiscard]] virtual std::unique_ptr<BorderWindow> makeBorderWindow() = 0;
    [[nodiscard]] virtual std::unique_ptr<DimWindow> makeDimWindow() = 0;
    [[nodiscard]] virtual std::unique_ptr<ShieldPanel> makeShieldPanel() = 0;
};

}  // namespace halterby
