#pragma once

// Desktop events that change whether the pointer may be held: the front application, the
// screen saver, the lock screen and display power. A desktop backend posts each as it learns
// of it.

#include <functional>
#include <string_view>

#include "platform/Registration.h"

namespace halterby {

enum class SystemEvent {
    applicationActivated,    // another application came to the front
    applicationDeactivated,  // the front application lost the front
    screensSlept,            // the displays were powered down
    screensWoke,             // the displays came back
    screenSaverStarted,
    screenSaverStopped,
    screenLocked,
    screenUnlocked,
};

/// The event's name as logs and test reports write it.
[[nodiscard]] constexpr std::string_view nameOf(SystemEvent event) {
    switch (event) {
        case SystemEvent::applicationActivated: return "applicationActivated";
        case SystemEvent::applicationDeactivated: return "applicationDeactivated";
        case SystemEvent::screensSlept: return "screensSlept";
        case SystemEvent::screensWoke: return "screensWoke";
        case SystemEvent::screenSaverStarted: return "screenSaverStarted";
        case SystemEvent::screenSaverStopped: return "screenSaverStopped";
        case SystemEvent::screenLocked: return "screenLocked";
        case SystemEvent::screenUnlocked: return "screenUnlocked";
    }
    return "unknown";
}

class NotificationCenter {
public:
    using Handler = std::function<void()>;
    virtual ~NotificationCenter() = default;

    /// Calls `handler` on the main thread each time `event` happens, until the registration is
    /// dropped.
    [[nodiscard]] virtual Registration addObserver(SystemEvent event, Handler handler) = 0;
};

}  // namespace halterby
