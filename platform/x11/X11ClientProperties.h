#pragma once

// What a client window's properties say, each taken from its GetProperty reply. A client may
// set any bytes in any property: every reader here stays inside the reply and turns what it
// cannot read into "not set".

#include <cstdint>
#include <optional>
#include <string>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace halterby::x11 {

/// The see-through margin a client that draws its own decorations keeps inside its window for
/// its shadow (_GTK_FRAME_EXTENTS), in pixels.
struct FrameExtents {
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
};

/// The states of _NET_WM_STATE that a listing tells.
struct WindowStates {
    bool isHidden = false;  // minimized, or shaded out of sight
    bool isSticky = false;  // on every desktop
    bool isFullscreen = false;
    bool isKeptAbove = false;
};

/// WM_CLASS: the instance and the class; each empty when not set.
struct WindowClass {
    std::string instance;
    std::string className;
};

/// The title: _NET_WM_NAME (UTF-8), else WM_NAME (ISO 8859-1 when typed STRING), without the
/// NULs some clients end it with.
[[nodiscard]] std::optional<std::string> titleOf(xcb_ewmh_connection_t& ewmh,
                                                 xcb_get_property_reply_t* netWmName,
                                                 const xcb_get_property_reply_t* wmName);
/// _NET_WM_PID, when it names a possible process.
[[nodiscard]] std::optional<std::int32_t> processIdOf(xcb_get_property_reply_t* reply);
[[nodiscard]] WindowStates statesOf(const xcb_ewmh_connection_t& ewmh, xcb_get_property_reply_t* reply);
/// _NET_WM_DESKTOP; 0xFFFFFFFF is every desktop.
[[nodiscard]] std::optional<std::uint32_t> desktopOf(xcb_get_property_reply_t* reply);
[[nodiscard]] WindowClass classOf(const xcb_get_property_reply_t* reply);
/// A text that names something (_GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE); nullopt when
/// it is empty.
[[nodiscard]] std::optional<std::string> nameOf(const xcb_get_property_reply_t* reply);
/// _GTK_FRAME_EXTENTS: left, right, top, bottom.
[[nodiscard]] std::optional<FrameExtents> frameExtentsOf(xcb_get_property_reply_t* reply);
/// The Steam app a window belongs to (STEAM_GAME, set by Steam on the windows of the games it
/// starts); nullopt when the window has none, or 0.
[[nodiscard]] std::optional<std::uint32_t> steamGameOf(xcb_get_property_reply_t* reply);

}  // namespace halterby::x11
