/*
 * Plays the system's side of an event tap: the engine's calls set the tap's state and log warps
 * and confinements, and the deliver functions run the stored callback synchronously against that
 * state. A new tap starts disabled, so events reach the callback only after create and then
 * setEnabled(true).
 */
#include "platform/sim/SimEventTap.h"

#include <utility>

#include "platform/EventTypes.h"

namespace halterby::sim {

bool SimEventTap::create(std::uint64_t eventMask, Callback callback) {
    if (refuseCreation) return false;
    ++createCount;
    exists = true;
    enabled = false;
    mask = eventMask;
    callback_ = std::move(callback);
    return true;
}

void SimEventTap::setEnabled(bool on) {
    if (exists) enabled = on;
}

void SimEventTap::invalidate() {
    ++invalidateCount;
    exists = false;
    enabled = false;
    callback_ = nullptr;
}

void SimEventTap::warp(Point to) {
    warps.push_back(to);
    journal.emplace_back("warp");
    cursor = to;
}

std::optional<Point> SimEventTap::cursorLocation() {
    ++cursorReads;
    if (!cursorReadable) return std::nullopt;
    return cursor;
}

void SimEventTap::confine(const Rect& rect) {
    confinements.emplace_back(rect);
    journal.emplace_back("confine");
    confinedTo = rect;
}

void SimEventTap::stopConfining() {
    confinements.emplace_back(std::nullopt);
    journal.emplace_back("stop");
    confinedTo.reset();
}

std::optional<SimEventTap::Outcome> SimEventTap::deliver(TapEvent event) {
    if (!exists || !enabled || !callback_) return std::nullopt;
    // The range check comes first because shifting a 64-bit value by 64 or more is undefined. Type
    // 5, for example, needs mask bit 32.
    if (event.type >= 64 || (mask & (std::uint64_t{1} << event.type)) == 0) return std::nullopt;
    const TapVerdict verdict = callback_(event.type, event);
    // A suppressed event leaves the cursor alone; a passed one moves it to the location the
    // callback left in the event.
    if (verdict == TapVerdict::pass) cursor = event.location;
    return Outcome{verdict, event};
}

std::optional<SimEventTap::Outcome> SimEventTap::deliverDisabledNotice(std::uint32_t type) {
    if (!exists || !callback_) return std::nullopt;
    // Disabled before the callback runs, so a setEnabled(true) made inside the callback lasts.
    enabled = false;
    TapEvent event{type, 0, 0, cursor};
    const TapVerdict verdict = callback_(type, event);
    return Outcome{verdict, event};
}

}  // namespace halterby::sim

namespace halterby::sim {

std::optional<SimEventTap::Outcome> SimEventTap::deliverHoldToReleaseLetGo() {
    // Skips the mask but, unlike the disabled notice, needs an enabled tap.
    if (!exists || !enabled || !callback_) return std::nullopt;
    TapEvent event{eventtype::holdToReleaseLetGo, 0, heldModifiers, cursor};
    const TapVerdict verdict = callback_(event.type, event);
    return Outcome{verdict, event};
}

}  // namespace halterby::sim
