#pragma once

// The session's record of programs started at login, for Halterby itself.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace halterby {

enum class LoginItemStatus : std::uint8_t { notRegistered, enabled, requiresApproval, notFound };

/// A refused registration or unregistration; what() is the system's message.
class LoginItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LoginItemRegistry {
public:
    virtual ~LoginItemRegistry() = default;
    [[nodiscard]] virtual LoginItemStatus status() = 0;
    /// Throws LoginItemError when the system refuses.
    virtual void registerItem() = 0;
    /// Throws LoginItemError when the system refuses.
    virtual void unregisterItem() = 0;
};

}  // namespace halterby
