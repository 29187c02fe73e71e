#pragma once

// What a key types on an xkbcommon keymap, and which key a desktop's key event names: shared
// by the X11 session's keyboard layout and the one built from the layout's names under Wayland.

#include <cstdint>
#include <optional>
#include <string>

struct xkb_keymap;

namespace halterby {

/// The text the key with virtual key code `keyCode` types with no modifier held, on layout
/// `group` of `keymap`; absent for a dead key or a key without text or position here.
[[nodiscard]] std::optional<std::string> keyText(xkb_keymap* keymap, std::uint32_t group,
                                                 std::uint16_t keyCode);
/// The name of the keysym the key with virtual key code `keyCode` makes with no modifier held
/// on the first layout of `keymap` ("Escape", "l"), as accelerators name keys.
[[nodiscard]] std::optional<std::string> keysymName(xkb_keymap* keymap, std::uint16_t keyCode);
/// The virtual key code of the key an X or Wayland keycode (evdev + 8) names.
[[nodiscard]] std::optional<std::uint32_t> keyCodeForKeycode(std::uint32_t keycode);

}  // namespace halterby
