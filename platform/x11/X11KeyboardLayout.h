#pragma once

// What a key types on the X11 session's current keyboard layout, through libxkbcommon: the
// core keyboard's keymap, read when first needed and again after the server reports a new
// keyboard or keymap, and the layout (XKB group) the user has switched to.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/KeyboardLayout.h"
#include "platform/LifetimeToken.h"
#include "platform/common/Log.h"
#include "platform/common/Xkb.h"
#include "platform/x11/X11Connection.h"

struct xkb_context;
struct xkb_keymap;

namespace halterby::x11 {

class X11KeyboardLayout final : public KeyboardLayout {
public:
    /// Follows the keyboard through `connection`, which must outlive it. Main thread only.
    X11KeyboardLayout(X11Connection& connection, const Log& log);
    X11KeyboardLayout(const X11KeyboardLayout&) = delete;
    X11KeyboardLayout& operator=(const X11KeyboardLayout&) = delete;
    ~X11KeyboardLayout() override;

    /// The text the key types with no modifier held, from a fresh keyboard state on the
    /// current layout; absent for a dead key, a key without text or position here, or when
    /// the keymap cannot be read.
    [[nodiscard]] std::optional<std::string> translate(std::uint16_t keyCode) const override;
    /// By position: the X keycode less 8 is the evdev code, mapped as the tap maps it.
    [[nodiscard]] std::optional<std::uint32_t> keyCodeForScanCode(
        std::uint32_t nativeScanCode) const override;

    /// How often the keymap was read from the server.
    [[nodiscard]] int keymapReads() const { return keymapReads_; }

private:
    void handleEvent(const xcb_generic_event_t& event);
    void reload() const;

    X11Connection& connection_;
    const Log& log_;
    xkb::Context context_;
    std::uint8_t xkbFirstEvent_ = 0;
    // False when the server's changes cannot be followed: the keymap is then read afresh on
    // every call.
    bool isFollowing_ = false;
    mutable xkb::Keymap keymap_;
    mutable bool isStale_ = true;
    mutable std::uint32_t group_ = 0;
    mutable int keymapReads_ = 0;
    LifetimeToken lifetime_;
};

}  // namespace halterby::x11
