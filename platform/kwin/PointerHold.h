#pragma once

#include <QPointF>
#include <QRect>
#include <functional>
#include <optional>
#include <vector>

#include <input.h>

namespace halterby::kwin {

/// Modifier masks in the interface's terms (Clutter's), shared with the GNOME extension.
namespace mask {
inline constexpr quint32 shift = 1;
inline constexpr quint32 control = 4;
inline constexpr quint32 alt = 8;
inline constexpr quint32 mod4 = 64;
inline constexpr quint32 super = 1U << 26;
}  // namespace mask

/// The interface's mask for what Qt reports held; Super is both Clutter's SUPER and MOD4.
quint32 toMask(Qt::KeyboardModifiers modifiers);

/// Holds the pointer inside one rectangle of KWin's logical space and hears the key
/// combinations Halterby asked for. It sits early in KWin's input chain: a motion reaches it
/// after KWin has moved its pointer, so one that ends outside is swallowed (no client sees it)
/// and the pointer is warped back to the nearest point inside.
class PointerHold : public KWin::InputEventFilter {
public:
    struct Accelerator {
        quint32 action;
        quint32 keyCode;  // X key code: evdev + 8
        quint32 modifiers;
    };

    PointerHold();
    ~PointerHold() override;

    /// Holds the pointer in `area` from now on, warping it in first when it is outside.
    void confine(const QRect& area);
    void release();
    [[nodiscard]] const std::optional<QRect>& area() const { return area_; }
    /// While every modifier of `mask` is down the pointer goes free; 0 = never.
    void setHoldModifiers(quint32 mask) { holdMask_ = mask; }
    /// The keyboard's modifiers changed: hold keys let go with the pointer outside bring it in.
    void modifiersChanged(Qt::KeyboardModifiers now);
    /// Moves the pointer; while holding, to the nearest point inside.
    void warp(QPointF to);
    [[nodiscard]] QPointF pointer() const;
    [[nodiscard]] quint32 modifiers() const;

    void addAccelerator(const Accelerator& accelerator) { accelerators_.push_back(accelerator); }
    bool removeAccelerator(quint32 action);
    void clearAccelerators() { accelerators_.clear(); }
    std::function<void(quint32 action)> onAccelerator;

    bool pointerMotion(KWin::PointerMotionEvent* event) override;
    bool keyboardKey(KWin::KeyboardKeyEvent* event) override;

private:
    [[nodiscard]] bool isHeldOpen(Qt::KeyboardModifiers modifiers) const;
    [[nodiscard]] QPointF clamp(QPointF p) const;

    static constexpr int kMostWarpsInARow = 3;

    std::optional<QRect> area_;
    quint32 holdMask_ = 0;
    int warpsInARow_ = 0;
    std::vector<Accelerator> accelerators_;
    std::vector<quint32> swallowedKeys_;
};

}  // namespace halterby::kwin
