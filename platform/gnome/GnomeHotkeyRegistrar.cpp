#include "platform/gnome/GnomeHotkeyRegistrar.h"

#include <array>
#include <cstdio>

#include "platform/x11/KeyCodeMap.h"

namespace halterby::gnome {

namespace {

// The hotkey modifier bits and mutter's names for them.
constexpr std::array<std::pair<std::uint32_t, const char*>, 4> kModifierNames{{
    {0x1000, "<Control>"},
    {0x800, "<Alt>"},
    {0x200, "<Shift>"},
    {0x100, "<Super>"},
}};

}  // namespace

std::string acceleratorModifiers(std::uint32_t modifiers) {
    std::string accelerator;
    for (const auto& [bit, name] : kModifierNames) {
        if ((modifiers & bit) != 0) accelerator += name;
    }
    return accelerator;
}

std::optional<std::string> acceleratorFor(std::uint32_t keyCode, std::uint32_t modifiers) {
    const auto evdev = x11::evdevFromMacKeyCode(keyCode);
    if (!evdev) return std::nullopt;
    const std::string accelerator = acceleratorModifiers(modifiers);
    // Wayland keycodes are evdev codes shifted by 8, as X keycodes are; mutter reads a keycode
    // only with at least two hex digits.
    std::array<char, 16> code{};
    std::snprintf(code.data(), code.size(), "0x%02x", *evdev + x11::kX11KeycodeOffset);
    return accelerator + code.data();
}

GnomeHotkeyRegistrar::GnomeHotkeyRegistrar(GnomeShell& shell, const Log& log, KeyName keyName)
    : shell_(shell), log_(log), keyName_(std::move(keyName)) {
    presses_ = shell_.acceleratorActivated.add([this](std::uint32_t action) {
        const auto it = byAction_.find(action);
        if (it == byAction_.end() || !handler_) return;
        handler_(HotkeyPress{0, it->second});
    });
}

GnomeHotkeyRegistrar::~GnomeHotkeyRegistrar() {
    for (const auto& [action, identifier] : byAction_) shell_.ungrabAccelerator(action);
}

std::int32_t GnomeHotkeyRegistrar::installPressHandler(PressHandler handler) {
    handler_ = std::move(handler);
    return 0;
}

HotkeyRegistration GnomeHotkeyRegistrar::registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                        HotkeyIdentifier identifier, HotkeyReach reach) {
    const auto accelerator = acceleratorFor(keyCode, modifiers);
    if (!accelerator) {
        log_.hotkey.error("No key here has the virtual key code %d", {static_cast<std::int64_t>(keyCode)});
        return {hotkeyTakenStatus, std::nullopt};
    }
    if (const auto action = shell_.grabAccelerator(*accelerator); action && *action != 0) {
        byAction_[*action] = identifier;
        return {0, HotkeyRef{*action}};
    }
    const auto key = keyName_ ? keyName_(keyCode) : std::nullopt;
    if (reach == HotkeyReach::evenWhenTaken && key) {
        const std::string named = acceleratorModifiers(modifiers) + *key;
        if (const auto action = shell_.watchAccelerator(named); action && *action != 0) {
            log_.hotkey.info("GNOME Shell binds %{public}s already; its presses are heard as well",
                             {std::string_view(named)});
            byAction_[*action] = identifier;
            return {hotkeyTakenStatus, HotkeyRef{*action}};
        }
    }
    log_.hotkey.error("GNOME Shell refused the key combination %{public}s", {std::string_view(*accelerator)});
    return {hotkeyTakenStatus, std::nullopt};
}

void GnomeHotkeyRegistrar::unregisterHotkey(HotkeyRef ref) {
    const auto action = static_cast<std::uint32_t>(ref);
    if (byAction_.erase(action) == 0) return;
    shell_.ungrabAccelerator(action);
}

}  // namespace halterby::gnome
