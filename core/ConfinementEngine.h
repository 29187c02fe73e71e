#pragma once

// The only code on the live event stream. While it has an active rectangle it keeps the cursor
// inside: moves and drags are clamped, a press outside is swallowed (with its release) and the
// cursor put back. It reports the app-switch chord (Tab with Command or Option) and lets
// everything through while the hold-to-release modifiers are held. When to confine is decided
// elsewhere; the engine only engages and disengages when told.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/Geometry.h"
#include "model/Observable.h"
#include "platform/EventFlags.h"
#include "platform/EventTap.h"
#include "platform/EventTypes.h"
#include "platform/common/Log.h"

namespace halterby {

inline constexpr std::int64_t kTabKeyCode = 48;

/// Mouse buttons as flags over an 8-bit value; every button past the second is `other`.
struct MouseButtons {
    std::uint8_t rawValue = 0;

    static constexpr std::uint8_t left = 0x01;
    static constexpr std::uint8_t right = 0x02;
    static constexpr std::uint8_t other = 0x04;

    [[nodiscard]] constexpr bool contains(std::uint8_t button) const { return (rawValue & button) != 0; }
    constexpr void insert(std::uint8_t button) { rawValue = static_cast<std::uint8_t>(rawValue | button); }
    constexpr void remove(std::uint8_t button) { rawValue = static_cast<std::uint8_t>(rawValue & ~button); }
    [[nodiscard]] constexpr bool isEmpty() const { return rawValue == 0; }
    friend bool operator==(const MouseButtons&, const MouseButtons&) = default;
};

class ConfinementEngine {
public:
    /// The tapped event types: bit 1 << n for each type number n above.
    static constexpr std::uint64_t eventsOfInterest = 0x0E0004FE;

    ConfinementEngine(EventTap& tap, const Log& log);
    ConfinementEngine(const ConfinementEngine&) = delete;
    ConfinementEngine& operator=(const ConfinementEngine&) = delete;

    /// Creates and enables the tap; true when it is (now or already) installed. On refusal sets
    /// `lastError`, logs it and gives false.
    bool installTap();
    /// Destroys the tap and stops confining.
    void uninstallTap();
    /// Confines to `rect` shrunk by `inset` (unless that empties it), first pulling a stray
    /// cursor in (before the tap is told), unless the hold-to-release modifiers are held right
    /// now or the tap brings it in itself (EventTap::bringsPointerInto). A rectangle of zero
    /// width or height changes nothing at all.
    void engage(const Rect& rect);
    /// Stops confining; the tap stays and passes events untouched.
    void disengage();
    /// The cursor in global space; nullopt when the platform cannot tell.
    [[nodiscard]] std::optional<Point> currentMouseLocationCG();

    /// Decides one tapped event: pass (possibly with a changed location) or swallow.
    TapVerdict handle(std::uint32_t type, TapEvent& event);

    // Observable state.
    Observable<bool> isConfining{false};
    Observable<bool> isTapInstalled{false};

    [[nodiscard]] const std::optional<Rect>& activeRect() const { return activeRect_; }
    [[nodiscard]] const std::optional<std::string>& lastError() const { return lastError_; }
    [[nodiscard]] MouseButtons suppressedMouseButtons() const { return suppressed_; }
    /// How often the pointer was found outside the area it was held in (and brought back):
    /// a move or press out there, or the same area engaged again with the pointer out. The
    /// first time is logged.
    [[nodiscard]] int timesFoundOutside() const { return timesFoundOutside_; }

    // Settings, pushed in by the engagement controller.
    double inset = 0;
    std::function<void()> onIntentionalAppSwitch;
    /// Modifier bits that, all held, let events pass unclamped (0 = off). Also handed to the
    /// tap, whose server-side confinement must step aside while they are held.
    void setHoldToReleaseMask(std::uint64_t mask);
    [[nodiscard]] std::uint64_t holdToReleaseMask() const { return holdToReleaseMask_; }

private:
    void warpIfMoved(Point from, Point to);
    void noteFoundOutside(Point at);
    [[nodiscard]] bool isHoldToReleaseHeld(std::uint64_t flags) const {
        return holdToReleaseMask_ != 0 && (flags & holdToReleaseMask_) == holdToReleaseMask_;
    }

    EventTap& tap_;
    const Log& log_;
    std::optional<Rect> activeRect_;
    std::optional<std::string> lastError_;
    bool hasTap_ = false;
    std::uint64_t holdToReleaseMask_ = 0;
    MouseButtons suppressed_;
    int timesFoundOutside_ = 0;
};

}  // namespace halterby
