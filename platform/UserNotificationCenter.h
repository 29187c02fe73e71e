#pragma once

// Notifications shown to the user by the desktop, and the user's permission to show them.

#include <cstdint>
#include <functional>
#include <string>

namespace halterby {

enum class NotificationAuthorization : std::uint8_t {
    notDetermined,
    denied,
    authorized,
    provisional,
    ephemeral
};

struct UserNotificationRequest {
    std::string identifier;  // unique per request
    std::string title;
    std::string body;  // plain text
    /// Notifications of one kind ("confinement", "hotkey") replace the one shown before, so
    /// they never pile up; an empty kind replaces nothing.
    std::string kind;
    friend bool operator==(const UserNotificationRequest&, const UserNotificationRequest&) = default;
};

class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;

    /// Reports whether notifications may be shown. The completion runs on the main thread,
    /// possibly before the call returns.
    virtual void getAuthorizationStatus(std::function<void(NotificationAuthorization)> completion) = 0;
    /// Asks for permission to show alerts with sounds; may prompt the user. The completion gets
    /// the answer on the main thread, possibly before the call returns.
    virtual void requestAuthorization(std::function<void(bool granted)> completion) = 0;
    /// Hands one notification to the desktop for showing now. Failures are not reported.
    virtual void add(const UserNotificationRequest& request) = 0;
};

}  // namespace halterby
