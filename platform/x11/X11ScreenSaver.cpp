/*
 * Turns the server's screen saver events into posts on the system-wide dispatcher. The constructor
 * checks for the extension, asks for its events on the root window and only then adds the handler.
 * If either step fails, firstEvent_ stays zero, which marks the object as not following.
 */
#include "platform/x11/X11ScreenSaver.h"

#include <xcb/screensaver.h>

namespace halterby::x11 {

X11ScreenSaver::X11ScreenSaver(X11Connection& connection, NotificationDispatcher& systemWide, const Log& log)
    : connection_(connection), systemWide_(systemWide) {
    xcb_connection_t* c = connection_.get();
    const auto first = connection_.firstEvent(xcb_screensaver_id);
    // The query goes out only if the extension is there; version is null both without it and when
    // the query fails.
    const XcbReply<xcb_screensaver_query_version_reply_t> version(
        first ? xcb_screensaver_query_version_reply(c, xcb_screensaver_query_version(c, 1, 1), nullptr)
              : nullptr);
    if (!version) {
        log.main.error("The screen saver cannot be followed: the X server lacks %{public}s",
                       {std::string_view("MIT-SCREEN-SAVER")});
        return;
    }
    if (!connection_.check(
            xcb_screensaver_select_input_checked(c, connection_.root(), XCB_SCREENSAVER_EVENT_NOTIFY_MASK),
            "ScreenSaverSelectInput")) {
        return;
    }
    firstEvent_ = *first;
    connection_.addHandler(lifetime_.guard([this](const xcb_generic_event_t& event) { handleEvent(event); }));
}

X11ScreenSaver::~X11ScreenSaver() {
    // Zero means no events were selected, so there is nothing to undo.
    if (firstEvent_ == 0 || connection_.isLost()) return;
    xcb_screensaver_select_input(connection_.get(), connection_.root(), 0);
    connection_.flush();
}

void X11ScreenSaver::handleEvent(const xcb_generic_event_t& event) {
    // The server assigns the extension's first event number, so the notify offset is added to it.
    if ((event.response_type & 0x7f) != firstEvent_ + XCB_SCREENSAVER_NOTIFY) return;
    const auto& notify = reinterpret_cast<const xcb_screensaver_notify_event_t&>(event);
    if (notify.root != connection_.root()) return;
    // Cycle (a saver that asks to be redrawn) and Disabled change nothing.
    if (notify.state == XCB_SCREENSAVER_STATE_ON) {
        systemWide_.post(SystemEvent::screenSaverStarted);
    } else if (notify.state == XCB_SCREENSAVER_STATE_OFF) {
        systemWide_.post(SystemEvent::screenSaverStopped);
    }
}

}  // namespace halterby::x11
