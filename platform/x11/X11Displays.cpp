/*
 * Answers which monitors there are, where each lies and what identity its EDID gives, and passes
 * on signs that this may have changed. Queries go through monitors_ and keep nothing between
 * calls. Events take another path: the constructor selects them, handleEvent() filters them, and
 * watchers_ is notified without details, so a watcher has to query again.
 */
#include "platform/x11/X11Displays.h"

#include <xcb/randr.h>

#include "platform/x11/X11Connection.h"

namespace halterby::x11 {

X11Displays::X11Displays(X11Connection& connection) : connection_(connection), monitors_(connection) {
    if (connection_.isLost()) return;
    if (!connection_.selectRootEvents(XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                      "selecting the root window's changes")) {
        return;
    }
    randrFirstEvent_ = connection_.firstEvent(xcb_randr_id);
    // When the selection fails, the empty value turns off the RandR test in handleEvent(), and
    // only changes of the root window are reported.
    if (randrFirstEvent_ && !connection_.selectMonitorChanges()) randrFirstEvent_.reset();
    connection_.addHandler(lifetime_.guard([this](const xcb_generic_event_t& event) { handleEvent(event); }));
}

void X11Displays::handleEvent(const xcb_generic_event_t& event) {
    // The top bit only marks events sent by another client, so it is masked off.
    const std::uint8_t type = event.response_type & 0x7F;
    const bool rootChanged =
        type == XCB_CONFIGURE_NOTIFY &&
        reinterpret_cast<const xcb_configure_notify_event_t&>(event).window == connection_.root();
    const bool randrChanged =
        randrFirstEvent_ && (type == *randrFirstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                             type == *randrFirstEvent_ + XCB_RANDR_NOTIFY);
    if (rootChanged || randrChanged) watchers_.notify();
}

Registration X11Displays::watchChanges(std::function<void()> onChange) {
    return watchers_.add(std::move(onChange));
}

DisplayListResult X11Displays::onlineDisplayList(std::span<std::uint32_t> displays) {
    if (connection_.isLost()) return {1, 0};
    const auto monitors = monitors_.read();
    // An empty span asks for the count alone: three monitors give {0, 3}, while a span of two
    // gives {0, 2}.
    if (displays.empty()) return {0, static_cast<std::uint32_t>(monitors.size())};
    std::uint32_t written = 0;
    for (; written < displays.size() && written < monitors.size(); ++written) {
        displays[written] = monitors[written].displayId();
    }
    return {0, written};
}

Rect X11Displays::displayBounds(std::uint32_t display) {
    const auto monitors = monitors_.read();
    const Point origin = globalOrigin(monitors);
    for (const MonitorLayout& monitor : monitors) {
        if (monitor.displayId() != display) continue;
        return {monitor.rootRect.x - origin.x, monitor.rootRect.y - origin.y, monitor.rootRect.width,
                monitor.rootRect.height};
    }
    return {};
}

std::optional<DisplayUuid> X11Displays::displayUuid(std::uint32_t display) {
    const auto edid = monitors_.edidOf(display);
    if (!edid) return std::nullopt;
    return displayUuidFromEdid(*edid);
}

}  // namespace halterby::x11
