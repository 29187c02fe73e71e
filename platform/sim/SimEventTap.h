#pragma once

// A scriptable event source and cursor. Tests feed events through `deliver` and read back the
// verdicts, warps and server-side confinement calls the engine produced.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/EventTap.h"

namespace halterby::sim {

class SimEventTap final : public EventTap {
public:
    bool create(std::uint64_t mask, Callback callback) override;
    void setEnabled(bool enabled) override;
    void invalidate() override;
    void warp(Point to) override;
    [[nodiscard]] std::optional<Point> cursorLocation() override;
    [[nodiscard]] bool bringsPointerInto(const Rect& rect) const override {
        (void)rect;
        return bringsPointerIn;
    }
    void confine(const Rect& rect) override;
    void stopConfining() override;
    void setHoldToReleaseMask(std::uint64_t bits) override { holdToReleaseMask = bits; }
    [[nodiscard]] std::uint64_t heldModifierFlags() const override { return heldModifiers; }

    /// What a delivered event became.
    struct Outcome {
        TapVerdict verdict;
        TapEvent event;  // as the callback left it
    };

    /// Hands an event to the tap's callback as the system would; nullopt when no tap exists,
    /// the tap is disabled, or the type is not in the mask (the event then goes on untouched).
    std::optional<Outcome> deliver(TapEvent event);
    /// Delivers one of the two tap-disabled notifications, which bypass the mask and the
    /// enabled state; also disables the tap, as the system does.
    std::optional<Outcome> deliverDisabledNotice(std::uint32_t type);
    /// Tells the engine that the hold-to-release keys were let go, as a tap does just before
    /// it holds the pointer again (the notice bypasses the mask).
    std::optional<Outcome> deliverHoldToReleaseLetGo();

    // Script and inspection.
    bool refuseCreation = false;
    bool cursorReadable = true;
    bool bringsPointerIn = false;  // what bringsPointerInto answers
    int cursorReads = 0;
    Point cursor;  // global space
    std::vector<Point> warps;
    std::vector<std::optional<Rect>> confinements;  // a Rect per confine(), nullopt per stop
    std::vector<std::string> journal;               // "warp", "confine" and "stop", in order
    std::optional<Rect> confinedTo;
    std::uint64_t holdToReleaseMask = 0;
    std::uint64_t heldModifiers = 0;  // what the keyboard holds now
    int createCount = 0;
    int invalidateCount = 0;
    bool exists = false;
    bool enabled = false;
    std::uint64_t mask = 0;

private:
    Callback callback_;
};

}  // namespace halterby::sim
