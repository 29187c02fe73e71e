#include "services/ScreenSaverMonitor.h"

#include <string_view>

namespace halterby {

void ScreenSaverMonitor::start() {
    stop();
    struct Event {
        NotificationCenter& center;
        std::string_view name;
        bool ScreenSaverMonitor::*flag;
        bool value;
    };
    // Display sleep and wake drive the lock flag too: waking clears it even before the unlock
    // notification comes.
    const Event events[] = {
        {systemWide_, notificationname::screenSaverDidStart, &ScreenSaverMonitor::isScreenSaverActive_, true},
        {systemWide_, notificationname::screenSaverDidStop, &ScreenSaverMonitor::isScreenSaverActive_, false},
        {systemWide_, notificationname::screenIsLocked, &ScreenSaverMonitor::isScreenLocked_, true},
        {systemWide_, notificationname::screenIsUnlocked, &ScreenSaverMonitor::isScreenLocked_, false},
        {workspace_, notificationname::screensDidSleep, &ScreenSaverMonitor::isScreenLocked_, true},
        {workspace_, notificationname::screensDidWake, &ScreenSaverMonitor::isScreenLocked_, false},
    };
    for (const Event& event : events) {
        auto handle = [this, flag = event.flag, value = event.value] {
            this->*flag = value;
            if (onChange) onChange();
        };
        observers_.push_back(event.center.addObserver(
            event.name, lifetime_.guard([this, handle] { queue_.post(lifetime_.guard(handle)); })));
    }
}

void ScreenSaverMonitor::stop() {
    observers_.clear();
}

}  // namespace halterby
