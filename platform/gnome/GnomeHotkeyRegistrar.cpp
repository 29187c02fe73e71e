/*
 * Turns hotkey registrations into accelerators bound in the shell, and the shell's action numbers
 * back into hotkey identifiers. held_ keeps each registration under a lasting reference, and
 * byAction_ leads from the shell's present action numbers to those references, so a press travels
 * from action to reference to identifier to the handler. The two maps have to be kept in step: a
 * reference left in byAction_ after its entry has gone from held_ would make the next press throw.
 */
#include "platform/gnome/GnomeHotkeyRegistrar.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/common/KeyCodeMap.h"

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

// Names follow the table's order, whatever the bits: 0x1800 gives "<Control><Alt>". Bits outside
// the table are ignored, and 0 gives an empty string.
std::string acceleratorModifiers(std::uint32_t modifiers) {
    std::string accelerator;
    for (const auto& [bit, name] : kModifierNames) {
        if ((modifiers & bit) != 0) accelerator += name;
    }
    return accelerator;
}

std::optional<std::string> acceleratorFor(std::uint32_t keyCode, std::uint32_t modifiers) {
    const auto evdev = evdevFromMacKeyCode(keyCode);
    if (!evdev) return std::nullopt;
    const std::string accelerator = acceleratorModifiers(modifiers);
    // Wayland keycodes are evdev codes shifted by 8, as X keycodes are; mutter reads a keycode
    // only with at least two hex digits.
    std::array<char, 16> code{};
    // The padding gives low keycodes their second digit: evdev 1 becomes 9 and is written "0x09",
    // while evdev 38 becomes 46, "0x2e".
    std::snprintf(code.data(), code.size(), "0x%02x", *evdev + kX11KeycodeOffset);
    return accelerator + code.data();
}

GnomeHotkeyRegistrar::GnomeHotkeyRegistrar(GnomeShell& shell, const Log& log, KeyName keyName)
    : shell_(shell), log_(log), keyName_(std::move(keyName)) {
    presses_ = shell_.acceleratorActivated.add([this](std::uint32_t action) {
        const auto it = byAction_.find(action);
        // A press may name an action that is no longer bound here, or come before a handler is
        // installed; both are dropped.
        if (it == byAction_.end() || !handler_) return;
        handler_(HotkeyPress{0, held_.at(it->second).identifier});
    });
    returned_ = shell_.returned.add([this] { bindAgain(); });
}

// While the extension is away these calls return without sending anything.
GnomeHotkeyRegistrar::~GnomeHotkeyRegistrar() {
    for (const auto& [action, ref] : byAction_) shell_.ungrabAccelerator(action);
}

// References stay as they were, so callers notice nothing. A hotkey refused here keeps its place
// in held_ and is tried again the next time the extension returns.
void GnomeHotkeyRegistrar::bindAgain() {
    // The extension that came back knows none of our bindings, and numbers them anew.
    byAction_.clear();
    for (auto& [ref, held] : held_) {
        if (const auto action = bind(held)) {
            byAction_[*action] = ref;
            if (onBound) onBound(held.identifier, *action);
        } else {
            log_.hotkey.error("GNOME Shell no longer takes the key combination of hotkey %d",
                              {static_cast<std::int64_t>(held.identifier.id)});
        }
    }
}

std::optional<std::uint32_t> GnomeHotkeyRegistrar::bind(Held& held) {
    const auto accelerator = acceleratorFor(held.keyCode, held.modifiers);
    if (!accelerator) return std::nullopt;
    // Action 0 counts as a refusal, just like a missing answer.
    if (const auto action = shell_.grabAccelerator(*accelerator); action && *action != 0) {
        // The entry may have been watched before the extension went away, so the flag is set anew
        // on each binding.
        held.isWatched = false;
        return action;
    }
    const auto key = keyName_ ? keyName_(held.keyCode) : std::nullopt;
    if (held.reach == HotkeyReach::evenWhenTaken && key) {
        const std::string named = acceleratorModifiers(held.modifiers) + *key;
        if (const auto action = shell_.watchAccelerator(named); action && *action != 0) {
            log_.hotkey.info("GNOME Shell binds %{public}s already; its presses are heard as well",
                             {std::string_view(named)});
            held.isWatched = true;
            return action;
        }
    }
    return std::nullopt;
}

std::int32_t GnomeHotkeyRegistrar::installPressHandler(PressHandler handler) {
    handler_ = std::move(handler);
    return 0;
}

HotkeyRegistration GnomeHotkeyRegistrar::registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                        HotkeyIdentifier identifier, HotkeyReach reach) {
    const auto accelerator = acceleratorFor(keyCode, modifiers);
    if (!accelerator) {
        return {hotkeyTakenStatus, std::nullopt,
                "no key here has the virtual key code " + std::to_string(keyCode)};
    }
    Held held{keyCode, modifiers, identifier, reach, false};
    // Without the extension (not switched on yet, or away while the screen is locked) nobody can
    // say whether the combination is free: it is kept and bound when the extension comes.
    if (shell_.isLost()) {
        const HotkeyRef ref = nextRef_++;
        held_.emplace(ref, held);
        return {0, ref};
    }
    if (const auto action = bind(held)) {
        const HotkeyRef ref = nextRef_++;
        byAction_[*action] = ref;
        const bool isWatched = held.isWatched;
        held_.emplace(ref, held);
        if (onBound) onBound(identifier, *action);
        // A watched combination gives hotkeyTakenStatus together with a reference: its presses do
        // arrive, and it still has to be unregistered.
        return {isWatched ? hotkeyTakenStatus : 0, ref,
                isWatched ? "GNOME Shell binds " + *accelerator + " already" : std::string()};
    }
    return {hotkeyTakenStatus, std::nullopt, "GNOME Shell refused the key combination " + *accelerator};
}

void GnomeHotkeyRegistrar::unregisterHotkey(HotkeyRef ref) {
    const auto found = held_.find(ref);
    if (found == held_.end()) return;
    // Copied out first, because the entry is gone by the time onBound needs it.
    const HotkeyIdentifier identifier = found->second.identifier;
    held_.erase(found);
    // Told before the ungrab, so that a listener which passed the action on, as the session does
    // for the panic key, can withdraw it while it is still bound.
    if (onBound) onBound(identifier, 0);
    const auto it =
        std::find_if(byAction_.begin(), byAction_.end(), [ref](const auto& e) { return e.second == ref; });
    // Nothing is bound for a hotkey registered while the extension was away, or refused when it
    // returned.
    if (it == byAction_.end()) return;
    const std::uint32_t action = it->first;
    byAction_.erase(it);
    shell_.ungrabAccelerator(action);
}

}  // namespace halterby::gnome
