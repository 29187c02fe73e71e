#include "platform/kwin/PointerHold.h"

#include <algorithm>

#include <core/inputdevice.h>
#include <input_event.h>
#include <pointer_input.h>

namespace halterby::kwin {

quint32 toMask(Qt::KeyboardModifiers modifiers) {
    quint32 m = 0;
    if (modifiers & Qt::ShiftModifier) m |= mask::shift;
    if (modifiers & Qt::ControlModifier) m |= mask::control;
    if (modifiers & Qt::AltModifier) m |= mask::alt;
    if (modifiers & Qt::MetaModifier) m |= mask::super | mask::mod4;
    return m;
}

// Ahead of the lock screen, KWin's own shortcuts and every client: the panic combination has to
// arrive whatever holds the keyboard, and a motion has to be caught before anyone sees it.
PointerHold::PointerHold() : KWin::InputEventFilter(KWin::InputFilterOrder::ButtonRebind) {
    KWin::input()->installInputEventFilter(this);
}

PointerHold::~PointerHold() = default;

void PointerHold::confine(const QRect& area) {
    area_ = area;
    const QPointF now = pointer();
    if (const QPointF in = clamp(now); in != now) KWin::input()->pointer()->warp(in);
}

void PointerHold::release() {
    area_.reset();
}

void PointerHold::warp(QPointF to) {
    KWin::input()->pointer()->warp(area_ ? clamp(to) : to);
}

QPointF PointerHold::pointer() const {
    return KWin::input()->pointer()->pos();
}

quint32 PointerHold::modifiers() const {
    return toMask(KWin::input()->keyboardModifiers());
}

void PointerHold::modifiersChanged(Qt::KeyboardModifiers now) {
    // Without this the pointer would wait outside for its next motion, and a click or a scroll
    // before it would land outside.
    if (!area_ || isHeldOpen(now)) return;
    const QPointF at = pointer();
    if (const QPointF in = clamp(at); in != at) KWin::input()->pointer()->warp(in);
}

bool PointerHold::removeAccelerator(quint32 action) {
    const auto gone = std::erase_if(accelerators_, [&](const Accelerator& a) { return a.action == action; });
    return gone > 0;
}

bool PointerHold::isHeldOpen(Qt::KeyboardModifiers modifiers) const {
    return holdMask_ != 0 && (toMask(modifiers) & holdMask_) == holdMask_;
}

QPointF PointerHold::clamp(QPointF p) const {
    if (!area_) return p;
    const QRect& a = *area_;
    return {std::clamp(p.x(), qreal(a.x()), qreal(a.x() + a.width() - 1)),
            std::clamp(p.y(), qreal(a.y()), qreal(a.y() + a.height() - 1))};
}

bool PointerHold::pointerMotion(KWin::PointerMotionEvent* event) {
    if (!event->warp) warpsInARow_ = 0;
    if (!area_ || isHeldOpen(event->modifiers)) return false;
    const QPointF in = clamp(event->position);
    if (in == event->position) return false;
    // Warps come back through here too, ours among them. KWin holds the pointer back for a while
    // where it crosses from one output to the next, warps included: a jump onto another output
    // (a tablet's pen, a touch) and our warp back land short of their aim, outside. So a warp that
    // ends outside is corrected like any motion, a few times in a row at most, in case an area off
    // every output can never be reached.
    if (event->warp && ++warpsInARow_ > kMostWarpsInARow) return false;
    KWin::input()->pointer()->warp(in);
    return true;
}

bool PointerHold::keyboardKey(KWin::KeyboardKeyEvent* event) {
    const quint32 keyCode = event->nativeScanCode + 8;
    if (event->state == KWin::KeyboardKeyState::Released) {
        // The release of a press we took stays ours too, or the client would see half a key.
        const auto it = std::find(swallowedKeys_.begin(), swallowedKeys_.end(), keyCode);
        if (it == swallowedKeys_.end()) return false;
        swallowedKeys_.erase(it);
        return true;
    }
    const quint32 held = toMask(event->modifiersRelevantForGlobalShortcuts) & ~mask::mod4;
    for (const Accelerator& a : accelerators_) {
        if (a.keyCode != keyCode || (a.modifiers & ~mask::mod4) != held) continue;
        if (event->state == KWin::KeyboardKeyState::Pressed) {
            swallowedKeys_.push_back(keyCode);
            if (onAccelerator) onAccelerator(a.action);
        }
        return true;
    }
    return false;
}

}  // namespace halterby::kwin
