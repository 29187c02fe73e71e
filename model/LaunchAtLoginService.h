#pragma once

#include "platform/LoginItemRegistry.h"

namespace halterby {

/// Makes Halterby's login-item registration match the user's choice.
class LaunchAtLoginService {
public:
    explicit LaunchAtLoginService(LoginItemRegistry& registry) : registry_(registry) {}

    /// Registers or unregisters so that the item is enabled exactly when `enabled`; makes no
    /// system call when nothing must change. Throws LoginItemError, unchanged, on refusal.
    void setEnabled(bool enabled);

private:
    LoginItemRegistry& registry_;
};

}  // namespace halterby
