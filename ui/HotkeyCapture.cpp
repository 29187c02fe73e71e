#include "ui/HotkeyCapture.h"

#include <algorithm>
#include <array>

#include "platform/EventFlags.h"

namespace halterby::ui {

namespace {

// The virtual key codes of the modifier keys (left and right Super, Shift, Caps Lock, Alt,
// Ctrl, and Fn): pressed first in every combination, they are not its key.
constexpr std::array<std::uint32_t, 10> kModifierKeyCodes = {0x36, 0x37, 0x38, 0x39, 0x3A,
                                                             0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

}  // namespace

CaptureDecision decideCapture(std::optional<std::uint32_t> keyCode, std::uint64_t eventFlags) {
    using Kind = CaptureDecision::Kind;
    if (!keyCode) return {Kind::refuse, {}, "This key cannot be part of a hotkey \u2014 try another."};
    if (std::find(kModifierKeyCodes.begin(), kModifierKeyCodes.end(), *keyCode) != kModifierKeyCodes.end())
        return {Kind::keepWaiting, {}, {}};
    const std::uint32_t modifiers = Hotkey::carbonModifiers(eventFlags);
    if (modifiers == 0) {
        if (*keyCode == keycode::escape) return {Kind::cancel, {}, {}};
        return {Kind::refuse,
                {},
                "Hold Ctrl, Alt, Shift or Super with the key \u2014 alone it would be taken from every "
                "program."};
    }
    return {Kind::record, Hotkey{*keyCode, modifiers}, {}};
}

std::uint64_t eventFlags(Qt::KeyboardModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers.testFlag(Qt::ShiftModifier)) flags |= eventflag::shift;
    if (modifiers.testFlag(Qt::ControlModifier)) flags |= eventflag::control;
    if (modifiers.testFlag(Qt::AltModifier)) flags |= eventflag::option;
    if (modifiers.testFlag(Qt::MetaModifier)) flags |= eventflag::command;
    return flags;
}

}  // namespace halterby::ui
