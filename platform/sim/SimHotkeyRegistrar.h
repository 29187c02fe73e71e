#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/HotkeyRegistrar.h"

namespace halterby::sim {

/// Records registrations; a test can refuse the next ones with a status and press keys.
class SimHotkeyRegistrar final : public HotkeyRegistrar {
public:
    struct Entry {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        HotkeyIdentifier identifier;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::int32_t installPressHandler(PressHandler handler) override {
        ++installCalls;
        if (installStatus != 0) return installStatus;
        handler_ = std::move(handler);
        return 0;
    }

    HotkeyRegistration registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers,
                                      HotkeyIdentifier identifier) override {
        if (refuseStatus != 0) return {refuseStatus, std::nullopt};
        const HotkeyRef ref = nextRef_++;
        active.emplace(ref, Entry{keyCode, modifiers, identifier});
        return {0, ref};
    }

    void unregisterHotkey(HotkeyRef ref) override {
        ++unregisterCalls;
        active.erase(ref);
    }

    /// Presses the registered combination, as the system would; the handler's status, or
    /// nullopt when nothing is registered for it or no handler is installed.
    std::optional<std::int32_t> press(std::uint32_t keyCode, std::uint32_t modifiers) {
        for (const auto& [ref, entry] : active) {
            if (entry.keyCode == keyCode && entry.modifiers == modifiers)
                return deliver({0, entry.identifier});
        }
        return std::nullopt;
    }
    /// Hands any press to the handler, even one for an identifier nobody registered.
    std::optional<std::int32_t> deliver(const HotkeyPress& press) {
        if (!handler_) return std::nullopt;
        return handler_(press);
    }

    /// Registrations in force, by reference.
    std::map<HotkeyRef, Entry> active;
    std::int32_t refuseStatus = 0;
    std::int32_t installStatus = 0;
    int installCalls = 0;
    int unregisterCalls = 0;

private:
    PressHandler handler_;
    HotkeyRef nextRef_ = 1;
};

}  // namespace halterby::sim
