#pragma once

// Key codes by physical position: Linux evdev codes (X keycode = evdev + 8) to the virtual
// key codes the engine and the hotkey settings speak in (Tab = 48, Escape = 53, …).

#include <cstdint>
#include <optional>

namespace halterby {

/// The virtual key code of the key at the position of evdev code `evdev`; nullopt for a key
/// that has no counterpart.
[[nodiscard]] std::optional<std::int64_t> macKeyCodeFromEvdev(std::uint32_t evdev);

/// The evdev code of the key at the position of virtual key code `mac`; nullopt for a code
/// no key here has.
[[nodiscard]] std::optional<std::uint32_t> evdevFromMacKeyCode(std::uint32_t mac);

/// X keycodes are evdev codes shifted by 8.
inline constexpr std::uint32_t kX11KeycodeOffset = 8;

}  // namespace halterby
