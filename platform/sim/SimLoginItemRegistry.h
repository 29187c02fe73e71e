#pragma once

#include <optional>
#include <string>

#include "platform/LoginItemRegistry.h"

namespace halterby::sim {

/// A login-item registry whose status and refusals the test sets; it counts the calls made.
class SimLoginItemRegistry final : public LoginItemRegistry {
public:
    LoginItemStatus status() override { return current; }
    void registerItem() override {
        ++registerCalls;
        if (refusal) throw LoginItemError(*refusal);
        current = LoginItemStatus::enabled;
    }
    void unregisterItem() override {
        ++unregisterCalls;
        if (refusal) throw LoginItemError(*refusal);
        current = LoginItemStatus::notRegistered;
    }

    LoginItemStatus current = LoginItemStatus::notRegistered;
    std::optional<std::string> refusal;  // the system's message when it refuses
    int registerCalls = 0;
    int unregisterCalls = 0;
};

}  // namespace halterby::sim
