/*
 * Reads the monitor list through RandR, puts the primary monitor first, and turns it into screens
 * whose coordinates start at the primary's corner. The list and its descriptions are kept under
 * the connection's count of monitor changes and read again once that count moves. Descriptions are
 * fetched only when asked for, and kept only for the very list that was read last. Without usable
 * RandR monitors, the whole X screen stands in as a single one.
 */
#include "platform/x11/X11Monitors.h"

#include <algorithm>
#include <optional>

#include <xcb/randr.h>

#include "platform/x11/X11Connection.h"

namespace halterby::x11 {

namespace {
// X resource ids leave their top three bits clear, so an atom marked with this bit cannot equal an
// output id.
constexpr std::uint32_t kOutputlessMonitorBit = 0x80000000U;
}  // namespace

// Prefers the first output's id. A monitor without outputs gets its name atom with the marker bit,
// so atom 0x1A5 gives 0x800001A5. The whole-screen fallback has neither and gets 0.
std::uint32_t MonitorLayout::displayId() const {
    if (firstOutput != 0) return firstOutput;
    return nameAtom != 0 ? (kOutputlessMonitorBit | nameAtom) : 0;
}

Point globalOrigin(const std::vector<MonitorLayout>& primaryFirst) {
    if (primaryFirst.empty()) return {};
    return primaryFirst.front().rootRect.origin();
}

// Shifts each monitor by the primary's root position. With the primary at (1920, 0) and another at
// (0, 0), the primary moves to (0, 0) and the other to (-1920, 0), so negative coordinates are
// normal here.
std::vector<ScreenInfo> screensFromMonitors(const std::vector<MonitorLayout>& primaryFirst) {
    std::vector<ScreenInfo> screens;
    if (primaryFirst.empty()) return screens;
    const Point origin = globalOrigin(primaryFirst);
    screens.reserve(primaryFirst.size());
    for (const auto& monitor : primaryFirst) {
        const Rect global{monitor.rootRect.x - origin.x, monitor.rootRect.y - origin.y,
                          monitor.rootRect.width, monitor.rootRect.height};
        screens.push_back({global, monitor.displayId(), {}, {}});
    }
    return screens;
}

X11Monitors::X11Monitors(X11Connection& connection) : connection_(connection) {
    xcb_connection_t* c = connection_.get();
    if (!connection_.majorOpcode(xcb_randr_id)) return;
    const XcbReply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    // The monitor requests came with RandR 1.5: an answer of 1.4 turns them off, 1.5 or 2.0 turns
    // them on, and a failed query counts as off.
    hasMonitors_ = version && (version->major_version > 1 || version->minor_version >= 5);
    if (hasMonitors_) edidAtom_ = connection_.atom("EDID");
}

// Gives the number that cached data is filed under, or nothing once the connection is lost, which
// makes the callers go past the cache.
std::optional<std::uint64_t> X11Monitors::keepable() const {
    if (connection_.isLost()) return std::nullopt;
    return connection_.monitorChanges();
}

std::vector<MonitorLayout> X11Monitors::read() const {
    // Taken before the read: a change counted while the replies come in leaves the entry under the
    // older number, so the next call reads again.
    const auto changes = keepable();
    if (!changes) {
        kept_.reset();
        return readNow();
    }
    // Replaces the whole entry, so descriptions of the former list go with it.
    if (!kept_ || kept_->changesSeen != *changes) kept_ = Kept{*changes, readNow(), std::nullopt};
    return kept_->monitors;
}

std::vector<MonitorLayout> X11Monitors::readNow() const {
    xcb_connection_t* c = connection_.get();
    const xcb_screen_t& screen = connection_.screen();
    std::vector<MonitorLayout> monitors;
    if (hasMonitors_) {
        // The 1 asks for active monitors only. Both requests leave before either reply is awaited,
        // which saves a round trip.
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
                // The size before the push is the index this monitor is about to get; the first
                // match is kept.
                if (info.primary != 0 && !flagged) flagged = monitors.size();
                for (int i = 0; i < outputCount; ++i) {
                    if (primaryOutput != XCB_NONE && outputs[i] == primaryOutput && !holdingOutput) {
                        holdingOutput = monitors.size();
                    }
                }
                monitors.push_back({{double(info.x), double(info.y), double(info.width), double(info.height)},
                                    outputCount > 0 ? outputs[0] : 0,
                                    info.name});
            }
        }
        const std::size_t primaryIndex = flagged.value_or(holdingOutput.value_or(0));
        // Brings the primary to the front and keeps the others in order: A, B, C with index 2
        // becomes C, A, B. An empty list always has index 0 and never gets here.
        if (primaryIndex > 0) {
            std::rotate(monitors.begin(), monitors.begin() + long(primaryIndex),
                        monitors.begin() + long(primaryIndex) + 1);
        }
    }
    // Covers missing RandR, a failed reply and an empty answer alike, so callers can count on at
    // least one entry.
    if (monitors.empty()) {
        monitors.push_back({{0, 0, double(screen.width_in_pixels), double(screen.height_in_pixels)}, 0, 0});
    }
    return monitors;
}

}  // namespace halterby::x11

namespace halterby::x11 {

namespace {

// The base block is all an identity needs.
constexpr std::uint32_t kEdidBaseBlockLongs = 128 / 4;

// A property the output does not have comes back with format 0 and no data, so the format test
// turns it away as well.
std::optional<EdidIdentity> edidFromReply(const xcb_randr_get_output_property_reply_t* reply) {
    if (reply == nullptr || reply->format != 8) return std::nullopt;
    const int length = xcb_randr_get_output_property_data_length(reply);
    if (length <= 0) return std::nullopt;
    return parseEdid({xcb_randr_get_output_property_data(reply), static_cast<std::size_t>(length)});
}

}  // namespace

std::optional<EdidIdentity> X11Monitors::edidOf(std::uint32_t output) const {
    // Accepts what `displayId` returns: 0 and marked name atoms stand for no output, so no request
    // is sent for them.
    if (!hasMonitors_ || output == 0 || (output & kOutputlessMonitorBit) != 0 || edidAtom_ == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    xcb_connection_t* c = connection_.get();
    // An id that is no output gives an error, which the reply swallows: no EDID.
    const XcbReply<xcb_randr_get_output_property_reply_t> reply(xcb_randr_get_output_property_reply(
        c, xcb_randr_get_output_property(c, output, edidAtom_, XCB_ATOM_ANY, 0, kEdidBaseBlockLongs, 0, 0),
        nullptr));
    return edidFromReply(reply.get());
}

std::vector<MonitorDescription> X11Monitors::describe(const std::vector<MonitorLayout>& monitors) const {
    const auto changes = keepable();
    // The kept descriptions match by position, so they serve only an equal list in the same order,
    // read under the current change count. Any other list is described afresh and not kept.
    if (!changes || !kept_ || kept_->changesSeen != *changes || kept_->monitors != monitors) {
        return describeNow(monitors);
    }
    if (!kept_->descriptions) kept_->descriptions = describeNow(monitors);
    return *kept_->descriptions;
}

// Returns one description per monitor, in the order given. A request that was not sent or that
// failed just leaves its part empty.
std::vector<MonitorDescription> X11Monitors::describeNow(const std::vector<MonitorLayout>& monitors) const {
    xcb_connection_t* c = connection_.get();
    struct Pending {
        std::optional<xcb_randr_get_output_property_cookie_t> edid;
        std::optional<xcb_randr_get_output_info_cookie_t> output;
        std::optional<xcb_get_atom_name_cookie_t> name;
    };
    // Every request first, then the replies: one round trip whatever the number of monitors.
    std::vector<Pending> pending(monitors.size());
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const MonitorLayout& monitor = monitors[i];
        if (hasMonitors_ && monitor.firstOutput != 0) {
            if (edidAtom_ != XCB_ATOM_NONE) {
                pending[i].edid = xcb_randr_get_output_property(c, monitor.firstOutput, edidAtom_,
                                                                XCB_ATOM_ANY, 0, kEdidBaseBlockLongs, 0, 0);
            }
            pending[i].output = xcb_randr_get_output_info(c, monitor.firstOutput, XCB_CURRENT_TIME);
        }
        if (monitor.nameAtom != XCB_ATOM_NONE) pending[i].name = xcb_get_atom_name(c, monitor.nameAtom);
    }

    std::vector<MonitorDescription> descriptions(monitors.size());
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        MonitorDescription& description = descriptions[i];
        std::string outputName;
        std::string ownName;
        if (pending[i].edid) {
            const XcbReply<xcb_randr_get_output_property_reply_t> reply(
                xcb_randr_get_output_property_reply(c, *pending[i].edid, nullptr));
            description.edid = edidFromReply(reply.get());
        }
        if (pending[i].output) {
            const XcbReply<xcb_randr_get_output_info_reply_t> reply(
                xcb_randr_get_output_info_reply(c, *pending[i].output, nullptr));
            if (reply) {
                outputName.assign(
                    reinterpret_cast<const char*>(xcb_randr_get_output_info_name(reply.get())),
                    static_cast<std::size_t>(xcb_randr_get_output_info_name_length(reply.get())));
            }
        }
        if (pending[i].name) {
            const XcbReply<xcb_get_atom_name_reply_t> reply(
                xcb_get_atom_name_reply(c, *pending[i].name, nullptr));
            if (reply) {
                // The reply's text has no terminating zero, so its length has to come along.
                ownName.assign(xcb_get_atom_name_name(reply.get()),
                               static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
            }
        }
        // Copied, not moved, because the same text may still be needed below as the display name.
        description.ownName = ownName;
        // The EDID's monitor name wins, then the output's name, then the monitor's own name. With
        // an EDID that carries no name and an output called DP-1, the result is DP-1.
        if (description.edid && !description.edid->monitorName.empty()) {
            description.name = description.edid->monitorName;
        } else if (!outputName.empty()) {
            description.name = std::move(outputName);
        } else {
            description.name = std::move(ownName);
        }
    }
    return descriptions;
}

}  // namespace halterby::x11
