#pragma once

// The system-wide tap on pointer and key events, and the cursor. The confinement engine is
// its only user, and the only one that warps. Event type numbers and flag bits are the
// engine's own vocabulary (see EventTypes.h and EventFlags.h); a backend translates its events
// into them.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/GeometryTypes.h"

namespace halterby {

/// One tapped event in flight. The engine may rewrite `location`.
struct TapEvent {
    std::uint32_t type = 0;
    std::int64_t keyCode = 0;
    std::uint64_t flags = 0;
    Point location;  // global space
    // The server already stopped this move at the edge of the confinement (a pointer barrier),
    // so the pointer is where a clamp would put it and must not be moved again.
    bool isHeldAtEdge = false;
};

enum class TapVerdict : std::uint8_t { pass, swallow };

class EventTap {
public:
    using Callback = std::function<TapVerdict(std::uint32_t type, TapEvent& event)>;
    virtual ~EventTap() = default;

    /// Creates the tap for the event types in `mask` (bit 1 << type); false when the session
    /// refuses it. The callback runs on the main thread for every tapped event.
    virtual bool create(std::uint64_t mask, Callback callback) = 0;
    virtual void setEnabled(bool enabled) = 0;
    /// Destroys the tap; no callback runs afterwards.
    virtual void invalidate() = 0;

    /// Moves the cursor without producing an event for the tap.
    virtual void warp(Point to) = 0;
    /// The cursor position in global space, when it can be read.
    [[nodiscard]] virtual std::optional<Point> cursorLocation() = 0;

    /// True when confine(rect) will itself bring a pointer still outside `rect` in before the
    /// confinement holds, because the backend knows where the pointer can be without asking;
    /// the engine then need not read the pointer first.
    [[nodiscard]] virtual bool bringsPointerInto(const Rect& rect) const {
        (void)rect;
        return false;
    }
    /// Server-side confinement to `rect` (global space), replacing any earlier rectangle; a
    /// backend without it relies on the engine's clamping alone.
    virtual void confine(const Rect& rect) = 0;
    /// Ends server-side confinement.
    virtual void stopConfining() = 0;
    /// The modifier bits that, all held, let events pass unclamped (0 = none). Server-side
    /// confinement steps aside while they are held, since the engine would pass the moves.
    virtual void setHoldToReleaseMask(std::uint64_t mask) = 0;
    /// The modifier bits (EventFlags.h) held on the keyboard right now, as far as the backend
    /// knows without asking anyone; 0 when it cannot tell.
    [[nodiscard]] virtual std::uint64_t heldModifierFlags() const = 0;
};

}  // namespace halterby
