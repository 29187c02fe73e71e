#include "core/ConfinementEngine.h"

#include <cmath>

namespace halterby {

namespace {

enum class ButtonAction : std::uint8_t { none, press, release };

struct ButtonEvent {
    ButtonAction action;
    std::uint8_t button;
};

constexpr ButtonEvent classify(std::uint32_t type) {
    switch (type) {
        case eventtype::leftMouseDown: return {ButtonAction::press, MouseButtons::left};
        case eventtype::rightMouseDown: return {ButtonAction::press, MouseButtons::right};
        case eventtype::otherMouseDown: return {ButtonAction::press, MouseButtons::other};
        case eventtype::leftMouseUp: return {ButtonAction::release, MouseButtons::left};
        case eventtype::rightMouseUp: return {ButtonAction::release, MouseButtons::right};
        case eventtype::otherMouseUp: return {ButtonAction::release, MouseButtons::other};
        default: return {ButtonAction::none, 0};
    }
}

}  // namespace

ConfinementEngine::ConfinementEngine(EventTap& tap, const Log& log) : tap_(tap), log_(log) {}

bool ConfinementEngine::installTap() {
    if (hasTap_) {
        isTapInstalled = true;
        return true;
    }
    // The engine is never destroyed before the process ends, so the tap may point at it.
    const bool created = tap_.create(
        eventsOfInterest, [this](std::uint32_t type, TapEvent& event) { return handle(type, event); });
    if (!created) {
        // The tap has logged what this session lacks; the permissions say it to the user.
        lastError_ = "Couldn't install the event tap: this session does not let Halterby hold the pointer.";
        isTapInstalled = false;
        log_.tapCreateFailed();
        return false;
    }
    hasTap_ = true;
    tap_.setEnabled(true);
    isTapInstalled = true;
    lastError_.reset();
    log_.eventTapInstalled();
    return true;
}

void ConfinementEngine::uninstallTap() {
    if (activeRect_) tap_.stopConfining();
    if (hasTap_) {
        tap_.setEnabled(false);
        tap_.invalidate();
        hasTap_ = false;
    }
    isTapInstalled = false;
    activeRect_.reset();
    isConfining = false;
}

void ConfinementEngine::engage(const Rect& rect) {
    if (rect.width == 0 || rect.height == 0) return;
    Rect r = rect;
    if (inset != 0) {
        const Rect shrunk{rect.x + inset, rect.y + inset, rect.width - 2 * inset, rect.height - 2 * inset};
        if (shrunk.width > 0 && shrunk.height > 0) r = shrunk;
    }
    const bool wasHoldingThisArea = activeRect_ == r;
    activeRect_ = r;
    isConfining = true;
    // The pointer goes in before the tap holds it: a barrier stops the pointer from either side,
    // so one raised around a pointer still outside keeps it outside. While the hold-to-release
    // keys are down the user has been let out on purpose. A window manager that focuses
    // whatever is under the pointer re-engages as the pointer crosses windows, and pulling it
    // back then would undo the release; the clamp takes the next move once a key is let go.
    // A tap that can bring the pointer in by itself (a window dragged a little) spares the look.
    if (!isHoldToReleaseHeld(tap_.heldModifierFlags()) && !tap_.bringsPointerInto(r)) {
        if (const auto location = currentMouseLocationCG()) {
            const Point c = Geometry::clamp(*location, r);
            if (c != *location) {
                if (wasHoldingThisArea) noteFoundOutside(*location);
                tap_.warp(c);
            }
        }
    }
    tap_.confine(r);
}

void ConfinementEngine::setHoldToReleaseMask(std::uint64_t mask) {
    holdToReleaseMask_ = mask;
    tap_.setHoldToReleaseMask(mask);
}

void ConfinementEngine::disengage() {
    if (activeRect_) tap_.stopConfining();
    activeRect_.reset();
    isConfining = false;
    // A press swallowed before the lock ended would otherwise make the engine swallow the
    // release of some later press that went through, leaving that application's button down.
    suppressed_ = {};
}

std::optional<Point> ConfinementEngine::currentMouseLocationCG() {
    return tap_.cursorLocation();
}

void ConfinementEngine::warpIfMoved(Point from, Point to) {
    if (to != from) tap_.warp(to);
}

void ConfinementEngine::noteFoundOutside(Point at) {
    ++timesFoundOutside_;
    // Once a run: a device the tap cannot stop (a tablet) is brought back on every move.
    if (timesFoundOutside_ == 1) log_.pointerFoundOutside(std::lround(at.x), std::lround(at.y));
}

TapVerdict ConfinementEngine::handle(std::uint32_t type, TapEvent& event) {
    if (type == eventtype::tapDisabledByTimeout || type == eventtype::tapDisabledByUserInput) {
        if (hasTap_) tap_.setEnabled(true);
        return TapVerdict::pass;
    }
    if (type == eventtype::keyDown && event.keyCode == kTabKeyCode &&
        (event.flags & (eventflag::command | eventflag::option)) != 0) {
        if (onIntentionalAppSwitch) onIntentionalAppSwitch();
        return TapVerdict::pass;
    }
    if (type == eventtype::holdToReleaseLetGo) {
        // The user stepped out on purpose and may be anywhere; in before the tap holds again.
        if (activeRect_) warpIfMoved(event.location, Geometry::clamp(event.location, *activeRect_));
        return TapVerdict::pass;
    }
    if (!activeRect_) return TapVerdict::pass;

    const ButtonEvent button = classify(type);
    if (isHoldToReleaseHeld(event.flags)) {
        // The press that went with this release was swallowed while the modifier was up; the
        // release now reaches the application, so nothing is owed any more.
        if (button.action == ButtonAction::release) suppressed_.remove(button.button);
        return TapVerdict::pass;
    }

    const Point p = event.location;
    const Point c = Geometry::clamp(p, *activeRect_);
    switch (button.action) {
        case ButtonAction::press:
            if (c == p) return TapVerdict::pass;
            suppressed_.insert(button.button);
            noteFoundOutside(p);
            tap_.warp(c);
            return TapVerdict::swallow;
        case ButtonAction::release:
            if (suppressed_.contains(button.button)) {
                suppressed_.remove(button.button);
                warpIfMoved(p, c);
                return TapVerdict::swallow;
            }
            break;
        case ButtonAction::none: break;
    }
    if (c == p) return TapVerdict::pass;
    event.location = c;
    // A held move is already at the edge; warping to the clamp of its (by now stale) position
    // would drag the pointer back along the edge.
    if (!event.isHeldAtEdge) {
        noteFoundOutside(p);
        tap_.warp(c);
    }
    return TapVerdict::pass;
}

}  // namespace halterby
