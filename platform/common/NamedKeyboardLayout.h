#pragma once

// The keyboard layout where no X server tells it (a Wayland session): the keymap libxkbcommon
// builds from the layout's names, taken from XKB_DEFAULT_LAYOUT and its siblings when the
// session sets them, else the system's default layout. Key positions, and so recorded
// hotkeys, do not depend on it; only the key names shown do.

#include "platform/KeyboardLayout.h"
#include "platform/common/Xkb.h"

namespace halterby {

class NamedKeyboardLayout final : public KeyboardLayout {
public:
    NamedKeyboardLayout();
    ~NamedKeyboardLayout() override = default;
    NamedKeyboardLayout(const NamedKeyboardLayout&) = delete;
    NamedKeyboardLayout& operator=(const NamedKeyboardLayout&) = delete;

    [[nodiscard]] std::optional<std::string> translate(std::uint16_t keyCode) const override;
    /// Wayland's keycodes are evdev codes shifted by 8, as X keycodes are.
    [[nodiscard]] std::optional<std::uint32_t> keyCodeForScanCode(
        std::uint32_t nativeScanCode) const override;
    /// The keysym's name the key makes on the first layout, as accelerators name keys.
    [[nodiscard]] std::optional<std::string> keysymName(std::uint16_t keyCode) const;

private:
    xkb::Context context_;
    xkb::Keymap keymap_;
};

}  // namespace halterby
