#pragma once

// The window picker as a benchmark sees it from outside: found among the window manager's
// clients by its title, its place on screen, and whether its first tile has been drawn (read
// back from the screen).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/GeometryTypes.h"
#include "tests/x11/support/XSession.h"

namespace halterby::bench {

class PickerWindow {
public:
    /// `others` are the clients there before the program started, never the picker.
    PickerWindow(xtest::XSession& session, std::vector<xcb_window_t> others)
        : session_(session), c_(session.connection()), others_(std::move(others)) {
        clientList_ = session.atom("_NET_CLIENT_LIST");
    }

    std::vector<xcb_window_t> clients() {
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, session_.root(), clientList_, XCB_ATOM_WINDOW, 0, 65536), nullptr);
        std::vector<xcb_window_t> out;
        if (reply != nullptr) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            out.assign(ids, ids + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return out;
    }

    std::string name(xcb_window_t w) {
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 64), nullptr);
        std::string out;
        if (reply != nullptr) {
            out.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return out;
    }

    /// The picker's window, looked for again when the one known is not shown (Qt may give the
    /// window a new X window when it shows it again); 0 before it was made.
    xcb_window_t window() {
        if (window_ != 0 && viewableArea(window_)) return window_;
        for (const xcb_window_t w : clients()) {
            if (std::find(others_.begin(), others_.end(), w) == others_.end() && name(w) == "Pick a window") {
                window_ = w;
                break;
            }
        }
        return window_;
    }

    /// The picker's client area in root pixels while it is shown.
    std::optional<Rect> shownArea() {
        const xcb_window_t w = window();
        return w != 0 ? viewableArea(w) : std::nullopt;
    }

    /// True when the picker is shown and its first tile's place shows a drawing: several
    /// colours, where an undrawn window shows the one colour of what lay beneath.
    bool isDrawn() {
        const auto area = shownArea();
        return area && firstTileDrawn(*area);
    }

    /// The window's client area in root pixels when it is viewable.
    std::optional<Rect> viewableArea(xcb_window_t w) {
        auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable) return std::nullopt;
        auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        auto* at = xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, w, session_.root(), 0, 0), nullptr);
        std::optional<Rect> r;
        if (geometry != nullptr && at != nullptr)
            r = Rect{double(at->dst_x), double(at->dst_y), double(geometry->width), double(geometry->height)};
        std::free(geometry);
        std::free(at);
        return r;
    }

    bool firstTileDrawn(const Rect& area) {
        auto* image =
            xcb_get_image_reply(c_,
                                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, session_.root(),
                                              static_cast<std::int16_t>(area.x + 20),
                                              static_cast<std::int16_t>(area.y + 60), 180, 120, ~0U),
                                nullptr);
        if (image == nullptr) return false;
        const auto* p = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        std::set<std::uint32_t> colours;
        for (int i = 0; i < 180 * 120 && colours.size() < 6; ++i) colours.insert(p[i] & 0xFFFFFF);
        std::free(image);
        return colours.size() >= 6;
    }

private:
    xtest::XSession& session_;
    xcb_connection_t* c_;
    std::vector<xcb_window_t> others_;
    xcb_atom_t clientList_;
    xcb_window_t window_ = 0;
};

}  // namespace halterby::bench
