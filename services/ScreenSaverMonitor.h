#pragma once

// Whether the screen saver runs and whether the screen is locked, from six system
// notifications. `onChange` follows every handled notification, changed flag or not.

#include <functional>
#include <vector>

#include "platform/LifetimeToken.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"

namespace halterby {

class ScreenSaverMonitor {
public:
    /// `systemWide` delivers the screen-saver and lock notifications, `workspace` the display
    /// sleep and wake ones. Starts stopped with both flags false.
    ScreenSaverMonitor(NotificationCenter& systemWide, NotificationCenter& workspace, MainQueue& queue)
        : systemWide_(systemWide), workspace_(workspace), queue_(queue) {}
    ScreenSaverMonitor(const ScreenSaverMonitor&) = delete;
    ScreenSaverMonitor& operator=(const ScreenSaverMonitor&) = delete;

    /// Registers for the six notifications, replacing any earlier registrations.
    void start();
    /// Removes every registration; the flags keep their values.
    void stop();

    /// True between a screen-saver start and the next stop.
    [[nodiscard]] bool isScreenSaverActive() const { return isScreenSaverActive_; }
    /// True after a lock or display sleep, until the next unlock or display wake.
    [[nodiscard]] bool isScreenLocked() const { return isScreenLocked_; }

    std::function<void()> onChange;

private:
    NotificationCenter& systemWide_;
    NotificationCenter& workspace_;
    MainQueue& queue_;
    bool isScreenSaverActive_ = false;
    bool isScreenLocked_ = false;
    std::vector<Registration> observers_;
    LifetimeToken lifetime_;
};

}  // namespace halterby
