/*
 * Finds what a key makes on an xkbcommon keymap and converts between keycodes and virtual key
 * codes. keyText and keysymName turn the virtual code into an evdev code and add
 * kX11KeycodeOffset; keyCodeForKeycode takes the same path backwards. A code without a counterpart
 * gives nullopt.
 */
#include "platform/common/XkbKeys.h"

#include <array>
#include <vector>

#include <xkbcommon/xkbcommon.h>

#include "platform/common/KeyCodeMap.h"
#include "platform/common/Xkb.h"

namespace halterby {

std::optional<std::string> keyText(xkb_keymap* keymap, std::uint32_t group, std::uint16_t keyCode) {
    const auto evdev = evdevFromMacKeyCode(keyCode);
    if (!evdev || keymap == nullptr) return std::nullopt;
    const xkb::State state(xkb_state_new(keymap));
    if (!state) return std::nullopt;
    // No modifiers, but on the layout the user switched to.
    xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, group);
    const xkb_keycode_t key = *evdev + kX11KeycodeOffset;
    // Called without a buffer, this returns the byte count without the closing null, hence the
    // extra byte below: "é" gives 2 and needs 3.
    const int size = xkb_state_key_get_utf8(state.get(), key, nullptr, 0);
    // A dead key types nothing by itself.
    if (size <= 0) return std::nullopt;
    std::vector<char> text(static_cast<std::size_t>(size) + 1);
    xkb_state_key_get_utf8(state.get(), key, text.data(), text.size());
    return std::string(text.data(), static_cast<std::size_t>(size));
}

std::optional<std::string> keysymName(xkb_keymap* keymap, std::uint16_t keyCode) {
    const auto evdev = evdevFromMacKeyCode(keyCode);
    if (!evdev || keymap == nullptr) return std::nullopt;
    const xkb_keysym_t* syms = nullptr;
    // The keymap owns the array behind syms, and a key may make several keysyms, of which the
    // first is used.
    if (xkb_keymap_key_get_syms_by_level(keymap, *evdev + kX11KeycodeOffset, 0, 0, &syms) < 1)
        return std::nullopt;
    std::array<char, 64> name{};
    if (xkb_keysym_get_name(syms[0], name.data(), name.size()) <= 0) return std::nullopt;
    return std::string(name.data());
}

std::optional<std::uint32_t> keyCodeForKeycode(std::uint32_t keycode) {
    // The subtraction is unsigned and would wrap to a huge code for a smaller keycode.
    if (keycode < kX11KeycodeOffset) return std::nullopt;
    const auto mac = macKeyCodeFromEvdev(keycode - kX11KeycodeOffset);
    if (!mac) return std::nullopt;
    return static_cast<std::uint32_t>(*mac);
}

}  // namespace halterby
