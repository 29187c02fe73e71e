#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/HotkeyRegistrar.h"

namespace halterby::sim {

/// Records registrations and plays the rest of the desktop: other programs may hold
/// combinations or the whole keyboard, a test can refuse the next registrations with a status,
/// and it presses keys.
class SimHotkeyRegistrar final : public HotkeyRegistrar {
public:
    struct Entry {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        HotkeyIdentifier identifier;
        HotkeyReach reach = HotkeyReach::exclusive;
        /// False when another program holds the combination and it is only watched.
        bool isOursAlone = true;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    /// A key code and its modifier bits.
    using Combination = std::pair<std::uint32_t, std::uint32_t>;

    std::int32_t installPressHandler(PressHandler handler) override {
        ++installCalls;
        if (installStatus != 0) return installStatus;
        handler_ = std::move(handler);
        return 0;
    }

    HotkeyRegistration registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                      HotkeyIdentifier identifier, HotkeyReach reach) override {
        if (refuseStatus != 0) return {refuseStatus, std::nullopt};
        // A combination registered already is that registration's, whatever the reach.
        for (const auto& [ref, entry] : active) {
            if (entry.keyCode == keyCode && entry.modifiers == modifiers)
                return {hotkeyTakenStatus, std::nullopt};
        }
        const bool taken = std::find(takenByOthers.begin(), takenByOthers.end(),
                                     Combination{keyCode, modifiers}) != takenByOthers.end();
        if (taken && reach == HotkeyReach::exclusive) return {hotkeyTakenStatus, std::nullopt};
        const HotkeyRef ref = nextRef_++;
        active.emplace(ref, Entry{keyCode, modifiers, identifier, reach, !taken});
        return {taken ? hotkeyTakenStatus : 0, ref};
    }

    void unregisterHotkey(HotkeyRef ref) override {
        ++unregisterCalls;
        active.erase(ref);
    }

    /// Presses the combination, as the user would; the handler's answer, or nullopt when the
    /// press does not come to us (nothing registered for it, another program holds the keyboard
    /// and the registration is exclusive) or no handler is installed.
    std::optional<bool> press(std::uint32_t keyCode, std::uint32_t modifiers) {
        for (const auto& [ref, entry] : active) {
            if (entry.keyCode != keyCode || entry.modifiers != modifiers) continue;
            if (keyboardHeldByAnother && entry.reach == HotkeyReach::exclusive) return std::nullopt;
            return deliver({0, entry.identifier});
        }
        return std::nullopt;
    }
    /// Hands any press to the handler, even one for an identifier nobody registered.
    std::optional<bool> deliver(const HotkeyPress& press) {
        if (!handler_) return std::nullopt;
        return handler_(press);
    }

    /// Registrations in force, by reference.
    std::map<HotkeyRef, Entry> active;
    /// Combinations other programs hold; registering one is refused as taken.
    std::vector<Combination> takenByOthers;
    /// Another program holds the whole keyboard (a game's grab): only watched combinations
    /// still come to us.
    bool keyboardHeldByAnother = false;
    std::int32_t refuseStatus = 0;
    std::int32_t installStatus = 0;
    int installCalls = 0;
    int unregisterCalls = 0;

private:
    PressHandler handler_;
    HotkeyRef nextRef_ = 1;
};

}  // namespace halterby::sim
