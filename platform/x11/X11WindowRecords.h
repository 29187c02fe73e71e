#pragma once

// What a client is for, and the record the window list gives of it.

#include <cstdint>
#include <optional>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include "platform/GeometryTypes.h"
#include "platform/WindowListSource.h"
#include "platform/x11/X11ClientReader.h"

namespace halterby::x11 {

/// The first type in _NET_WM_WINDOW_TYPE that EWMH defines (a client lists them by preference);
/// a window that names none is a normal one.
[[nodiscard]] WindowKind kindOf(const xcb_ewmh_connection_t& ewmh, xcb_get_property_reply_t* reply);

/// The part of the client a user sees, in root pixels.
[[nodiscard]] Rect visibleArea(const X11Client& client);
/// Whether the client is shown: mapped, not hidden, and on the current desktop or on all.
[[nodiscard]] bool isOnScreen(const X11Client& client, std::optional<std::uint32_t> currentDesktop);
/// The record of `client`, its bounds in the global space whose origin lies at `origin` (root
/// pixels). Which application it belongs to is for the caller to fill in.
[[nodiscard]] WindowRecord recordOf(const X11Client& client, Point origin,
                                    std::optional<std::uint32_t> currentDesktop);

}  // namespace halterby::x11
