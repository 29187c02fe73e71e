#pragma once

// A global key combination as it is stored and shown: a macOS virtual key code and hotkey
// modifier bits (the settings file keeps both in these encodings whatever the desktop), and
// the modifier that frees the cursor while held.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/Json.h"
#include "platform/EventFlags.h"
#include "platform/KeyboardLayout.h"

namespace halterby {

/// Hotkey modifier bits, as the Carbon hot-key interface numbers them.
namespace carbon {
inline constexpr std::uint32_t cmdKey = 0x100;
inline constexpr std::uint32_t shiftKey = 0x200;
inline constexpr std::uint32_t alphaLock = 0x400;
inline constexpr std::uint32_t optionKey = 0x800;
inline constexpr std::uint32_t controlKey = 0x1000;
}  // namespace carbon

/// Key codes that name their keys themselves.
namespace keycode {
inline constexpr std::uint32_t a = 0;
inline constexpr std::uint32_t p = 35;
inline constexpr std::uint32_t l = 37;
inline constexpr std::uint32_t space = 49;
inline constexpr std::uint32_t escape = 53;
}  // namespace keycode

struct SpecialKeyName {
    std::uint32_t keyCode;
    std::string_view name;
};

/// The keys named by a fixed table rather than by the keyboard layout: Esc, Tab, Return,
/// Space, Backspace, Del, the arrows, Home, End, PgUp, PgDown and F1 to F20.
[[nodiscard]] std::span<const SpecialKeyName> specialKeyNames();

struct Hotkey {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;  // carbon bits; other bits are kept but never shown

    /// False only for key code 0 with no modifiers, which stands for "no hotkey".
    [[nodiscard]] bool isSet() const { return keyCode != 0 || modifiers != 0; }
    /// "Unset", or the modifiers in the order Ctrl, Alt, Shift, Super and then the key's name,
    /// joined with "+", e.g. Ctrl+Alt+L.
    [[nodiscard]] std::string description(const KeyboardLayout& layout) const;

    /// The key's name from the fixed table, else what it types on `layout` in upper case, else
    /// "Key " and the number.
    [[nodiscard]] static std::string keyName(std::uint32_t keyCode, const KeyboardLayout& layout);
    /// What the key types on `layout` with no modifier held; absent for dead keys, keys that type
    /// nothing and key codes beyond 16 bits.
    [[nodiscard]] static std::optional<std::string> translate(std::uint32_t keyCode,
                                                              const KeyboardLayout& layout);
    /// The hotkey modifier bits for an event's modifier flags (Command, Option, Control, Shift);
    /// every other flag is dropped.
    [[nodiscard]] static std::uint32_t carbonModifiers(std::uint64_t eventFlags);

    friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

/// The modifier that frees the cursor while it is held.
enum class ModifierKey : std::uint8_t { none, command, option, control, shift };

/// Every modifier key, in the order the picker offers them.
inline constexpr std::array<ModifierKey, 5> allModifierKeys = {
    ModifierKey::none, ModifierKey::command, ModifierKey::option, ModifierKey::control, ModifierKey::shift};

/// The key's identity, as stored, e.g. "command".
[[nodiscard]] std::string_view storedString(ModifierKey key);
/// The key's name as the hotkeys show it, e.g. "Super" for command; "None" for none.
[[nodiscard]] std::string_view displayTitle(ModifierKey key);
/// The event flag bit of the key; 0 for none, which never matches.
[[nodiscard]] std::uint64_t eventFlagMask(ModifierKey key);
/// The key whose stored string this is; absent for any other string.
[[nodiscard]] std::optional<ModifierKey> modifierKeyFrom(std::string_view stored);

void to_json(Json& json, const Hotkey& hotkey);
void from_json(const Json& json, Hotkey& hotkey);
void to_json(Json& json, ModifierKey key);
void from_json(const Json& json, ModifierKey& key);

}  // namespace halterby

template <>
struct std::hash<halterby::Hotkey> {
    std::size_t operator()(const halterby::Hotkey& hotkey) const {
        return std::hash<std::uint64_t>{}((std::uint64_t{hotkey.keyCode} << 32) | hotkey.modifiers);
    }
};
