#pragma once

// Named system notifications: application activation, screen saver, lock and display sleep.
// A desktop backend delivers each event under the name below that stands for it.

#include <functional>
#include <string_view>

#include "platform/Registration.h"

namespace halterby {

namespace notificationname {
// Workspace: the front application changed.
inline constexpr std::string_view didActivateApplication = "NSWorkspaceDidActivateApplicationNotification";
inline constexpr std::string_view didDeactivateApplication =
    "NSWorkspaceDidDeactivateApplicationNotification";
// Workspace: the displays went to sleep or woke up.
inline constexpr std::string_view screensDidSleep = "NSWorkspaceScreensDidSleepNotification";
inline constexpr std::string_view screensDidWake = "NSWorkspaceScreensDidWakeNotification";
// System-wide: the screen saver and the lock screen.
inline constexpr std::string_view screenSaverDidStart = "com.apple.screensaver.didstart";
inline constexpr std::string_view screenSaverDidStop = "com.apple.screensaver.didstop";
inline constexpr std::string_view screenIsLocked = "com.apple.screenIsLocked";
inline constexpr std::string_view screenIsUnlocked = "com.apple.screenIsUnlocked";
}  // namespace notificationname

class NotificationCenter {
public:
    using Handler = std::function<void()>;
    virtual ~NotificationCenter() = default;

    /// Calls `handler` on the main thread each time a notification named `name` arrives, until
    /// the registration is dropped.
    [[nodiscard]] virtual Registration addObserver(std::string_view name, Handler handler) = 0;
};

}  // namespace halterby
