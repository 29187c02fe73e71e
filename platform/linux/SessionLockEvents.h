#pragma once

// The desktop session's lock, screen-saver and sleep signals on D-Bus, handed on as Halterby's
// named notifications: logind's Lock and Unlock of this session, and org.freedesktop.
// ScreenSaver's ActiveChanged, become screen locked / unlocked on `systemWide`; logind's
// PrepareForSleep becomes screens did sleep / wake on `workspace`. The signals are handled
// while the buses are processed.

#include <array>
#include <chrono>
#include <string>

#include "platform/NotificationDispatcher.h"
#include "platform/common/SdBus.h"

namespace halterby::desktop {

class DBusConnection;

class SessionLockEvents {
public:
    /// Either bus may be null; its signals are then not followed. Finding this process's
    /// logind session waits at most `timeout`.
    SessionLockEvents(DBusConnection* sessionBus, DBusConnection* systemBus,
                      NotificationDispatcher& systemWide, NotificationDispatcher& workspace,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds{500});
    ~SessionLockEvents();
    SessionLockEvents(const SessionLockEvents&) = delete;
    SessionLockEvents& operator=(const SessionLockEvents&) = delete;

    /// The logind session whose Lock and Unlock are followed; empty when none was found.
    [[nodiscard]] const std::string& sessionPath() const { return sessionPath_; }

private:
    friend struct SessionSignal;

    NotificationDispatcher& systemWide_;
    NotificationDispatcher& workspace_;
    std::string sessionPath_;
    std::array<sdbus::Slot, 4> slots_;
};

}  // namespace halterby::desktop
