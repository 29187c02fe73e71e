#pragma once

// Makes the three global key combinations work whichever application is in front, and turns a
// press into a call of its role's callback on a later turn of the main queue. The panic
// combination is heard even when another program holds it or the whole keyboard.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/Hotkey.h"
#include "model/Observable.h"
#include "platform/HotkeyRegistrar.h"
#include "platform/KeyboardLayout.h"
#include "platform/LifetimeToken.h"
#include "platform/MainQueue.h"
#include "platform/common/Log.h"

namespace halterby {

class HotkeyManager {
public:
    enum class Role : std::uint32_t { toggle = 1, pickWindow = 2, panic = 3 };
    static constexpr std::array<Role, 3> allRoles = {Role::toggle, Role::pickWindow, Role::panic};

    struct Registered {
        HotkeyRef ref;
        Hotkey hotkey;
    };

    /// A registration the system refused; `isStillHeard` when its presses come all the same
    /// (they then also reach the program that holds the combination).
    struct Refusal {
        Role role;
        Hotkey hotkey;
        std::string description;  // the hotkey as the user reads it, e.g. Ctrl+Alt+L
        std::int32_t status;
        bool isStillHeard;
        friend bool operator==(const Refusal&, const Refusal&) = default;
    };

    HotkeyManager(HotkeyRegistrar& registrar, MainQueue& queue, const KeyboardLayout& layout, const Log& log);
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;
    ~HotkeyManager();

    /// Installs the press handler once; after a failure (logged) a later call tries again.
    void installHandler();
    /// Replaces the role's registration with `hotkey`; an unset hotkey leaves the role unregistered.
    /// A refusal is logged and reported to `onRefused`; a refused panic combination that is still
    /// heard counts as registered.
    void registerHotkey(Role role, const Hotkey& hotkey);
    /// Removes every registration; the callbacks stay.
    void unregisterAll();
    /// Stores or replaces what a press of the role does.
    void setHandler(Role role, std::function<void()> handler);
    /// Stores or replaces what a press of the role does at once, inside the system's report of
    /// the press, before the handler runs on a later turn: only what must not wait for the
    /// turns ahead of it (freeing the pointer), and never anything that registers hotkeys.
    void setImmediateHandler(Role role, std::function<void()> handler);
    /// Runs the callback of the role with this raw value, if there is one.
    void dispatch(std::uint32_t roleRaw);

    /// Called on every refused registration, from inside registerHotkey().
    std::function<void(const Refusal&)> onRefused;
    /// The refusal of each role's latest registration; a role's entry goes once it registers or
    /// is set to no hotkey. unregisterAll() leaves the entries, which tell of the last attempt.
    Observable<std::map<Role, Refusal>> refusals;

    [[nodiscard]] const std::map<Role, Registered>& registered() const { return registered_; }
    [[nodiscard]] bool isHandlerInstalled() const { return handlerInstalled_; }
    /// The layout the hotkeys are named and recorded on.
    [[nodiscard]] const KeyboardLayout& keyboardLayout() const { return layout_; }

private:
    bool handlePress(const HotkeyPress& press);
    void setRefusal(Role role, std::optional<Refusal> refusal);

    HotkeyRegistrar& registrar_;
    MainQueue& queue_;
    const KeyboardLayout& layout_;
    const Log& log_;
    std::map<Role, Registered> registered_;
    std::map<Role, std::function<void()>> handlers_;
    std::map<Role, std::function<void()>> immediateHandlers_;
    bool handlerInstalled_ = false;
    // A press that arrives after the manager is gone does nothing.
    LifetimeToken lifetime_;
};

/// The role's name in log lines: "toggle", "pickWindow", "panic".
[[nodiscard]] std::string_view roleName(HotkeyManager::Role role);

}  // namespace halterby
