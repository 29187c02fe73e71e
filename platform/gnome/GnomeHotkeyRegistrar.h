#pragma once

// Global hotkeys under GNOME Shell: the extension binds each combination in the shell
// (mutter's accelerators, named by keycode so the keyboard layout does not matter) and tells of
// each press. A combination one of the shell's own bindings holds is refused; one asked for
// `evenWhenTaken` is then watched instead: the extension tells of the presses of that binding,
// which goes on doing what GNOME binds it to (GNOME binds Shift+Ctrl+Alt+Escape, the default
// panic combination, to cycling backwards through the panels). Shell bindings are named by
// keysym, so watching asks for the key's name on the keyboard layout. A hotkey registered while
// the extension is away is kept and bound when it comes.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/HotkeyRegistrar.h"
#include "platform/Registration.h"
#include "platform/common/Log.h"
#include "platform/gnome/GnomeShell.h"

namespace halterby::gnome {

/// The modifiers of an accelerator ("<Control><Alt>") for hotkey modifier bits.
[[nodiscard]] std::string acceleratorModifiers(std::uint32_t modifiers);
/// Mutter's accelerator for a key (virtual key code) and hotkey modifier bits, e.g.
/// "<Control><Alt>0x2e"; nullopt for a key no keyboard here has.
[[nodiscard]] std::optional<std::string> acceleratorFor(std::uint32_t keyCode, std::uint32_t modifiers);

class GnomeHotkeyRegistrar final : public HotkeyRegistrar {
public:
    /// The keysym name a virtual key code makes ("Escape"), for watching the shell's bindings.
    using KeyName = std::function<std::optional<std::string>(std::uint32_t keyCode)>;
    GnomeHotkeyRegistrar(GnomeShell& shell, const Log& log, KeyName keyName);
    GnomeHotkeyRegistrar(const GnomeHotkeyRegistrar&) = delete;
    GnomeHotkeyRegistrar& operator=(const GnomeHotkeyRegistrar&) = delete;
    ~GnomeHotkeyRegistrar() override;

    std::int32_t installPressHandler(PressHandler handler) override;
    HotkeyRegistration registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                      HotkeyIdentifier identifier, HotkeyReach reach) override;
    void unregisterHotkey(HotkeyRef ref) override;

    /// Told of the action each registration is grabbed or watched as, when it is and again when
    /// the extension comes back, and with 0 when it ends.
    std::function<void(HotkeyIdentifier, std::uint32_t action)> onBound;

private:
    struct Held {
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        HotkeyIdentifier identifier;
        HotkeyReach reach = HotkeyReach::exclusive;
        bool isWatched = false;  // a binding of the shell's own, heard as well
    };
    /// Grabs the combination, or watches the shell's binding of it when `reach` allows; the
    /// extension's action number, nullopt when refused.
    std::optional<std::uint32_t> bind(Held& held);
    void bindAgain();

    GnomeShell& shell_;
    const Log& log_;
    KeyName keyName_;
    PressHandler handler_;
    // A hotkey's reference stays while the extension leaves and comes back; its action number
    // does not.
    std::map<HotkeyRef, Held> held_;
    std::map<std::uint32_t, HotkeyRef> byAction_;
    HotkeyRef nextRef_ = 1;
    Registration presses_;
    Registration returned_;
};

}  // namespace halterby::gnome
