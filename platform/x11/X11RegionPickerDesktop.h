#pragma once

// The region picker's needs on X11, over the display connection: a compositing manager is the
// owner of _NET_WM_CM_S<screen>; the desktop's picture is read from the root window (what the
// screens show, windows on top included); the keyboard is actively grabbed for the picker's
// window, so Escape reaches Halterby even when the window manager gives the picker no focus.
// Key presses under the grab come to this connection, not to Qt's, and are read here.

#include <cstdint>
#include <memory>

#include "platform/LifetimeToken.h"
#include "platform/MainQueue.h"
#include "platform/RegionPickerDesktop.h"
#include "platform/common/Log.h"

namespace halterby::x11 {

class X11Connection;

class X11RegionPickerDesktop final : public RegionPickerDesktop {
public:
    /// How long a grab refused because another client holds the keyboard (a menu closing, a
    /// hotkey still down) is retried, and how often.
    static constexpr Seconds grabRetryFor{2.0};
    static constexpr Seconds grabRetryEvery{0.05};

    /// `connection` and `queue` must outlive it and every hold it gives.
    X11RegionPickerDesktop(X11Connection& connection, MainQueue& queue, const LogChannel& log);
    X11RegionPickerDesktop(const X11RegionPickerDesktop&) = delete;
    X11RegionPickerDesktop& operator=(const X11RegionPickerDesktop&) = delete;
    ~X11RegionPickerDesktop() override;

    [[nodiscard]] bool isComposited() override;
    [[nodiscard]] std::optional<Image> captureDesktop(const Rect& area) override;
    [[nodiscard]] std::unique_ptr<KeyboardHold> holdKeyboard(std::uint64_t nativeWindow,
                                                             std::function<void()> onEscape) override;

    struct Shared;  // what the desktop and its holds share

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace halterby::x11
