#pragma once

// The session where no desktop lets Halterby hold the pointer: no X display, or a Wayland
// compositor it cannot ask. Every port answers "nothing", the tap and the permissions with
// the reason, so the program still starts, says why it cannot confine, and stops cleanly. Its
// ports also stand in for those a real desktop lacks.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/HeadlessPorts.h"
#include "platform/DesktopSession.h"
#include "platform/common/Log.h"

namespace halterby::app {

/// A tap that is never created.
class NoEventTap final : public EventTap {
public:
    NoEventTap(const Log& log, std::string reason) : log_(log), reason_(std::move(reason)) {}
    /// Refused, with the reason in the log.
    bool create(std::uint64_t, Callback) override;
    void setEnabled(bool) override {}
    void invalidate() override {}
    void warp(Point) override {}
    [[nodiscard]] std::optional<Point> cursorLocation() override { return std::nullopt; }
    void confine(const Rect&) override {}
    void stopConfining() override {}
    void setHoldToReleaseMask(std::uint64_t) override {}
    [[nodiscard]] std::uint64_t heldModifierFlags() const override { return 0; }

private:
    const Log& log_;
    std::string reason_;
};

class HeadlessSession final : public DesktopSession {
public:
    /// `refusal` is why the pointer cannot be held, which the tap and the permissions tell.
    HeadlessSession(MainQueue& queue, const Log& log, AccessibilityRefusal refusal);

    [[nodiscard]] SessionPorts ports() override;
    [[nodiscard]] std::optional<std::string> overlaysUnavailableReason() override {
        return "This session does not let Halterby draw over other programs' windows, so the border and "
               "the dimming are not shown.";
    }
    /// `made` with each port it lacks taken from this session.
    [[nodiscard]] SessionPorts standInFor(SessionPorts made);

private:
    NoWindowList windows_;
    NoDisplays displays_;
    NoScreens screens_;
    NoFrontmostApplication frontmost_;
    RefusingPermissions permissions_;
    NoEventTap tap_;
    NoHotkeys hotkeys_;
    NoKeyboardLayout keyboard_;
    NoWindowCapture capture_;
};

}  // namespace halterby::app
