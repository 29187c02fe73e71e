#include "platform/x11/X11WindowRecords.h"

namespace halterby::x11 {

namespace {

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

// The kind of one type EWMH defines; nullopt for any other.
std::optional<WindowKind> kindOfType(const xcb_ewmh_connection_t& e, xcb_atom_t type) {
    if (type == e._NET_WM_WINDOW_TYPE_NORMAL) return WindowKind::normal;
    if (type == e._NET_WM_WINDOW_TYPE_DIALOG) return WindowKind::dialog;
    if (type == e._NET_WM_WINDOW_TYPE_UTILITY) return WindowKind::utility;
    if (type == e._NET_WM_WINDOW_TYPE_TOOLBAR) return WindowKind::toolbar;
    if (type == e._NET_WM_WINDOW_TYPE_SPLASH) return WindowKind::splash;
    if (type == e._NET_WM_WINDOW_TYPE_DESKTOP) return WindowKind::desktop;
    if (type == e._NET_WM_WINDOW_TYPE_DOCK) return WindowKind::dock;
    if (type == e._NET_WM_WINDOW_TYPE_MENU || type == e._NET_WM_WINDOW_TYPE_POPUP_MENU ||
        type == e._NET_WM_WINDOW_TYPE_DROPDOWN_MENU || type == e._NET_WM_WINDOW_TYPE_COMBO) {
        return WindowKind::menu;
    }
    if (type == e._NET_WM_WINDOW_TYPE_TOOLTIP) return WindowKind::tooltip;
    if (type == e._NET_WM_WINDOW_TYPE_NOTIFICATION) return WindowKind::notification;
    if (type == e._NET_WM_WINDOW_TYPE_DND) return WindowKind::dragIcon;
    return std::nullopt;
}

}  // namespace

WindowKind kindOf(const xcb_ewmh_connection_t& ewmh, xcb_get_property_reply_t* reply) {
    xcb_ewmh_get_atoms_reply_t types{};
    if (reply == nullptr || xcb_ewmh_get_wm_window_type_from_reply(&types, reply) == 0)
        return WindowKind::normal;
    // A desktop's own types (KDE's _KDE_NET_WM_WINDOW_TYPE_OVERRIDE) come first, for the window
    // managers that know them; the EWMH one after them is for every other.
    for (std::uint32_t i = 0; i < types.atoms_len; ++i) {
        if (const auto kind = kindOfType(ewmh, types.atoms[i])) return *kind;
    }
    return WindowKind::normal;
}

Rect visibleArea(const X11Client& client) {
    // A client that draws its own decorations keeps a see-through margin for its shadow inside
    // its window; the pointer must not be held out there.
    const FrameExtents& e = client.frameExtents;
    const Rect inner{client.rootArea.x + e.left, client.rootArea.y + e.top,
                     client.rootArea.width - double(e.left) - double(e.right),
                     client.rootArea.height - double(e.top) - double(e.bottom)};
    return inner.width > 0 && inner.height > 0 ? inner : client.rootArea;
}

bool isOnScreen(const X11Client& client, std::optional<std::uint32_t> currentDesktop) {
    if (!client.isViewable || client.states.isHidden) return false;
    if (client.states.isSticky || !currentDesktop || !client.desktop) return true;
    return *client.desktop == kAllDesktops || *client.desktop == *currentDesktop;
}

WindowRecord recordOf(const X11Client& client, Point origin, std::optional<std::uint32_t> currentDesktop) {
    WindowRecord record;
    record.id = client.window;
    record.title = client.title;
    record.processId = client.owner.pid;
    const Rect area = visibleArea(client);
    record.bounds = Rect{area.x - origin.x, area.y - origin.y, area.width, area.height};
    record.kind = client.kind;
    record.isFullscreen = client.states.isFullscreen;
    record.isKeptAbove = client.states.isKeptAbove;
    record.isOnScreen = isOnScreen(client, currentDesktop);
    return record;
}

}  // namespace halterby::x11
