#pragma once

// The user's current keyboard layout, asked what a key types and which key a key event of the
// desktop's own names.

#include <cstdint>
#include <optional>
#include <string>

namespace halterby {

class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;

    /// The text (UTF-8) that the key with this macOS virtual key code types with no modifier
    /// held; absent for a dead key, a key the layout does not know, or when the layout cannot
    /// be read.
    [[nodiscard]] virtual std::optional<std::string> translate(std::uint16_t keyCode) const = 0;

    /// The macOS virtual key code of the key that the desktop's key events name by
    /// `nativeScanCode` (on X11 the X keycode, as Qt reports it); absent for a key without a
    /// counterpart. The same mapping the event tap and the hotkeys use, so a recorded key is
    /// the key that is grabbed.
    [[nodiscard]] virtual std::optional<std::uint32_t> keyCodeForScanCode(
        std::uint32_t nativeScanCode) const = 0;
};

}  // namespace halterby
