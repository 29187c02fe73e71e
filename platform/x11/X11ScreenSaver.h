#pragma once

// The X server's screen saver (MIT-SCREEN-SAVER): its start and stop become the system-wide
// notifications screen saver did start / did stop.

#include "platform/LifetimeToken.h"
#include "platform/NotificationDispatcher.h"
#include "platform/common/Log.h"
#include "platform/x11/X11Connection.h"

namespace halterby::x11 {

class X11ScreenSaver {
public:
    /// Follows the screen saver of `connection`'s screen (the connection must outlive it) and
    /// posts into `systemWide` while the connection is drained. Without the extension it
    /// logs once and posts nothing.
    X11ScreenSaver(X11Connection& connection, NotificationDispatcher& systemWide, const Log& log);
    X11ScreenSaver(const X11ScreenSaver&) = delete;
    X11ScreenSaver& operator=(const X11ScreenSaver&) = delete;
    /// Stops the server's notify events to this connection.
    ~X11ScreenSaver();

    /// True when the server reports its screen saver to us.
    [[nodiscard]] bool isFollowing() const { return firstEvent_ != 0; }

private:
    void handleEvent(const xcb_generic_event_t& event);

    X11Connection& connection_;
    NotificationDispatcher& systemWide_;
    std::uint8_t firstEvent_ = 0;
    LifetimeToken lifetime_;
};

}  // namespace halterby::x11
