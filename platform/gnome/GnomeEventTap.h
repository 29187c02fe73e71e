#pragma once

// The event tap under GNOME Shell. The shell shows no other program its input; what it offers
// through Halterby's extension is better: real barriers in the compositor, which hold relative
// motion and warps alike, stepping aside while the hold-to-release modifiers are held (the
// extension watches the keyboard's modifiers itself, so that costs no round trip, and brings
// the pointer in before they return). The one event that reaches the engine is a pointer the
// extension saw outside while the barriers stood, handed over as a move to be brought back.
// The pointer and the held modifiers are read on request.
//
// The extension lowers the barriers on its own when this program leaves the session bus, so a
// killed run cannot leave the pointer held.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/EventTap.h"
#include "platform/Registration.h"
#include "platform/common/Log.h"
#include "platform/gnome/GnomeDisplays.h"
#include "platform/gnome/GnomeShell.h"

namespace halterby::gnome {

/// Clutter's modifier mask for the engine's modifier flags, and back.
[[nodiscard]] std::uint32_t clutterModifiers(std::uint64_t flags);
[[nodiscard]] std::uint64_t eventFlagsFromClutter(std::uint32_t modifiers);

/// The stage rectangle of whole pixels a global rectangle lets the pointer reach (the left and
/// top edges, one short of the right and bottom); nullopt when it holds no whole pixel.
struct StageBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const StageBox&, const StageBox&) = default;
};
[[nodiscard]] std::optional<StageBox> stageBoxFor(const Rect& rect, Point origin);

class GnomeEventTap final : public EventTap {
public:
    GnomeEventTap(GnomeShell& shell, GnomeDisplays& displays, const Log& log);
    GnomeEventTap(const GnomeEventTap&) = delete;
    GnomeEventTap& operator=(const GnomeEventTap&) = delete;
    ~GnomeEventTap() override;

    /// Refused only when the extension is gone.
    bool create(std::uint64_t mask, Callback callback) override;
    void setEnabled(bool) override {}
    void invalidate() override;
    void warp(Point to) override;
    [[nodiscard]] std::optional<Point> cursorLocation() override;
    void confine(const Rect& rect) override;
    void stopConfining() override;
    void setHoldToReleaseMask(std::uint64_t mask) override;
    [[nodiscard]] std::uint64_t heldModifierFlags() const override { return heldFlags_; }

    /// The box the shell holds the pointer in, for tests.
    [[nodiscard]] const std::optional<StageBox>& confinedTo() const { return confinedTo_; }

    /// Told true when the extension starts holding the pointer for us and false when it stops.
    std::function<void(bool isHolding)> onHolding;

private:
    void sendConfinement(const StageBox& box);
    /// The extension came back holding nothing: what the engine last asked for goes to it again.
    void handOverAgain();

    GnomeShell& shell_;
    GnomeDisplays& displays_;
    const Log& log_;
    std::optional<Rect> wanted_;          // what the engine asked for, in global space
    std::optional<StageBox> confinedTo_;  // what the shell holds
    std::optional<std::uint32_t> wantedHoldMask_;
    std::optional<std::uint32_t> holdMask_;
    std::uint64_t heldFlags_ = 0;
    Registration modifiers_;
    Registration returned_;
    Registration letGo_;
    Registration outside_;
    Callback callback_;
};

}  // namespace halterby::gnome
