/*
 * Maps six notifications from two centers onto two flags through one table. Each notification
 * posts its handler to the main queue, where the flag is set before onChange runs, so the callback
 * reads the new state. Guards cover both the notification and the posted handler.
 */
#include "services/ScreenSaverMonitor.h"

namespace halterby {

void ScreenSaverMonitor::start() {
    stop();
    struct Event {
        NotificationCenter& center;
        SystemEvent event;
        bool ScreenSaverMonitor::*flag;
        bool value;
    };
    // Display sleep and wake drive the lock flag too: waking clears it even before the unlock
    // notification comes.
    const Event events[] = {
        {systemWide_, SystemEvent::screenSaverStarted, &ScreenSaverMonitor::isScreenSaverActive_, true},
        {systemWide_, SystemEvent::screenSaverStopped, &ScreenSaverMonitor::isScreenSaverActive_, false},
        {systemWide_, SystemEvent::screenLocked, &ScreenSaverMonitor::isScreenLocked_, true},
        {systemWide_, SystemEvent::screenUnlocked, &ScreenSaverMonitor::isScreenLocked_, false},
        {workspace_, SystemEvent::screensSlept, &ScreenSaverMonitor::isScreenLocked_, true},
        {workspace_, SystemEvent::screensWoke, &ScreenSaverMonitor::isScreenLocked_, false},
    };
    for (const Event& event : events) {
        // Flag and value are copied out of the table because it is gone once start() returns,
        // while the handler runs later.
        auto handle = [this, flag = event.flag, value = event.value] {
            this->*flag = value;
            if (onChange) onChange();
        };
        observers_.push_back(event.center.addObserver(
            event.event, lifetime_.guard([this, handle] { queue_.post(lifetime_.guard(handle)); })));
    }
}

void ScreenSaverMonitor::stop() {
    // The registrations are held only here, so clearing the vector gives them all up.
    observers_.clear();
}

}  // namespace halterby
