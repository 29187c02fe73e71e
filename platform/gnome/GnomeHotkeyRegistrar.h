#pragma once

// Global hotkeys under GNOME Shell: the extension binds each combination in the shell
// (mutter's accelerators, named by keycode so the keyboard layout does not matter) and tells of
// each press. A combination the shell or another program binds already is refused; the shell
// offers no way to hear it as well, so `evenWhenTaken` is refused the same way.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "model/Log.h"
#include "platform/HotkeyRegistrar.h"
#include "platform/Registration.h"
#include "platform/gnome/GnomeShell.h"

namespace halterby::gnome {

/// Mutter's accelerator for a key (virtual key code) and hotkey modifier bits, e.g.
/// "<Control><Alt>0x2e"; nullopt for a key no keyboard here has.
[[nodiscard]] std::optional<std::string> acceleratorFor(std::uint32_t keyCode, std::uint32_t modifiers);

class GnomeHotkeyRegistrar final : public HotkeyRegistrar {
public:
    GnomeHotkeyRegistrar(GnomeShell& shell, const Log& log);
    GnomeHotkeyRegistrar(const GnomeHotkeyRegistrar&) = delete;
    GnomeHotkeyRegistrar& operator=(const GnomeHotkeyRegistrar&) = delete;
    ~GnomeHotkeyRegistrar() override;

    std::int32_t installPressHandler(PressHandler handler) override;
    HotkeyRegistration registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                      HotkeyIdentifier identifier, HotkeyReach reach) override;
    void unregisterHotkey(HotkeyRef ref) override;

private:
    GnomeShell& shell_;
    const Log& log_;
    PressHandler handler_;
    std::map<std::uint32_t, HotkeyIdentifier> byAction_;
    Registration presses_;
};

}  // namespace halterby::gnome
