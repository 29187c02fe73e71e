#include "platform/x11/X11Monitors.h"

#include <algorithm>
#include <optional>

#include <xcb/randr.h>

#include "core/Geometry.h"
#include "platform/x11/X11Connection.h"

namespace halterby::x11 {

Point globalOrigin(const std::vector<MonitorLayout>& primaryFirst) {
    if (primaryFirst.empty()) return {};
    return primaryFirst.front().rootRect.origin();
}

std::vector<ScreenInfo> screensFromMonitors(const std::vector<MonitorLayout>& primaryFirst) {
    std::vector<ScreenInfo> screens;
    if (primaryFirst.empty()) return screens;
    const Point origin = globalOrigin(primaryFirst);
    const double primaryHeight = primaryFirst.front().rootRect.height;
    screens.reserve(primaryFirst.size());
    for (const auto& monitor : primaryFirst) {
        const Rect global{monitor.rootRect.x - origin.x, monitor.rootRect.y - origin.y,
                          monitor.rootRect.width, monitor.rootRect.height};
        screens.push_back({Geometry::flip(global, primaryHeight), monitor.firstOutput, {}});
    }
    return screens;
}

X11Monitors::X11Monitors(X11Connection& connection) : connection_(connection) {
    xcb_connection_t* c = connection_.get();
    if (!connection_.majorOpcode(xcb_randr_id)) return;
    const XcbReply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    hasMonitors_ = version && (version->major_version > 1 || version->minor_version >= 5);
}

std::vector<MonitorLayout> X11Monitors::read() const {
    xcb_connection_t* c = connection_.get();
    const xcb_screen_t& screen = connection_.screen();
    std::vector<MonitorLayout> monitors;
    if (hasMonitors_) {
        const auto monitorsCookie = xcb_randr_get_monitors(c, screen.root, 1);
        const auto primaryCookie = xcb_randr_get_output_primary(c, screen.root);
        const XcbReply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(c, monitorsCookie, nullptr));
        const XcbReply<xcb_randr_get_output_primary_reply_t> primary(
            xcb_randr_get_output_primary_reply(c, primaryCookie, nullptr));
        const xcb_randr_output_t primaryOutput = primary ? primary->output : XCB_NONE;
        // The monitor the server flags primary (it holds the primary output in a normal
        // session), else the one holding the primary output, else the first.
        std::optional<std::size_t> flagged;
        std::optional<std::size_t> holdingOutput;
        if (reply) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
                 xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t& info = *it.data;
                const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(it.data);
                const int outputCount = xcb_randr_monitor_info_outputs_length(it.data);
                if (info.primary != 0 && !flagged) flagged = monitors.size();
                for (int i = 0; i < outputCount; ++i) {
                    if (primaryOutput != XCB_NONE && outputs[i] == primaryOutput && !holdingOutput) {
                        holdingOutput = monitors.size();
                    }
                }
                monitors.push_back({{double(info.x), double(info.y), double(info.width), double(info.height)},
                                    outputCount > 0 ? outputs[0] : 0});
            }
        }
        const std::size_t primaryIndex = flagged.value_or(holdingOutput.value_or(0));
        if (primaryIndex > 0) {
            std::rotate(monitors.begin(), monitors.begin() + long(primaryIndex),
                        monitors.begin() + long(primaryIndex) + 1);
        }
    }
    if (monitors.empty()) {
        monitors.push_back({{0, 0, double(screen.width_in_pixels), double(screen.height_in_pixels)}, 0});
    }
    return monitors;
}

}  // namespace halterby::x11
