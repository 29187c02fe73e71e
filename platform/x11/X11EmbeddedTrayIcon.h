#pragma once

// The program's own icon in a system tray of the X11 kind, by the freedesktop System Tray
// Protocol: the tray is whoever owns _NET_SYSTEM_TRAY_S<screen>; the icon is a small window
// of ours that asks the owner to dock it (SYSTEM_TRAY_REQUEST_DOCK), and a tray that starts
// later announces itself with a MANAGER message on the root, upon which the icon docks again.
//
// The window is made afresh for each tray, in the visual the tray asks for
// (_NET_SYSTEM_TRAY_VISUAL): in a 32-bit one the picture is drawn with its transparency and the
// tray blends it; otherwise the window takes its parent's background and the picture is
// blended over what the tray drew there. It is override-redirect, so that when a tray dies and
// the server hands the window back to the root (the tray's save-set), no window manager frames
// it before it is taken down.

#include <memory>
#include <string>

#include <xcb/xcb.h>

#include "platform/TrayHosts.h"
#include "platform/common/Log.h"

namespace halterby::x11 {

class X11Connection;

class X11EmbeddedTrayIcon final : public EmbeddedTrayIcon {
public:
    /// Opens a connection of its own to `display`; nullptr when no X server answers there.
    [[nodiscard]] static std::unique_ptr<X11EmbeddedTrayIcon> open(const std::string& display,
                                                                   const LogChannel& log);
    ~X11EmbeddedTrayIcon() override;
    X11EmbeddedTrayIcon(const X11EmbeddedTrayIcon&) = delete;
    X11EmbeddedTrayIcon& operator=(const X11EmbeddedTrayIcon&) = delete;

    [[nodiscard]] bool isTrayPresent() override;
    [[nodiscard]] bool isDocked() override { return docked_; }
    [[nodiscard]] Size pixelSize() override;
    void show(const Image& picture) override;
    void hide() override;
    [[nodiscard]] Registration observe(Events events) override;

    /// The icon's window while shown; none otherwise (for tests).
    [[nodiscard]] xcb_window_t window() const { return window_; }

private:
    X11EmbeddedTrayIcon(std::unique_ptr<X11Connection> connection, const LogChannel& log);
    void handleEvent(const xcb_generic_event_t& event);
    void findTray();
    void dock();
    void destroyWindow();
    void draw();

    std::unique_ptr<X11Connection> connection_;
    LogChannel log_;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t manager_ = XCB_ATOM_NONE;
    xcb_atom_t opcode_ = XCB_ATOM_NONE;
    xcb_atom_t trayVisual_ = XCB_ATOM_NONE;
    xcb_atom_t xembedInfo_ = XCB_ATOM_NONE;
    xcb_window_t tray_ = XCB_WINDOW_NONE;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_colormap_t colormap_ = XCB_NONE;
    xcb_gcontext_t gc_ = XCB_NONE;
    std::uint8_t depth_ = 0;
    bool shown_ = false;
    bool docked_ = false;
    Image picture_;
    int width_ = 22;
    int height_ = 22;
    int pressed_ = 0;
    Events events_;
    // Lets a registration that outlives the icon end nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halterby::x11
