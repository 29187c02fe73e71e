/*
 * Answers display queries from the current monitor layout, matching monitors by displayId and
 * moving their frames from root pixels to global space.
 */
#include "platform/x11/X11Displays.h"

#include "platform/x11/X11Connection.h"

namespace halterby::x11 {

X11Displays::X11Displays(X11Connection& connection) : connection_(connection), monitors_(connection) {}

DisplayListResult X11Displays::onlineDisplayList(std::span<std::uint32_t> displays) {
    if (connection_.isLost()) return {1, 0};
    const auto monitors = monitors_.read();
    // An empty span asks for the count alone.
    if (displays.empty()) return {0, static_cast<std::uint32_t>(monitors.size())};
    std::uint32_t written = 0;
    // Stops at the shorter side: three monitors and room for two give two ids and a count of 2.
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
        // With the global origin at root x 1920, a monitor at root x 0 gets x -1920; its size is
        // unchanged.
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
