#pragma once

// The trays a desktop may hold a program's icon in, beyond the icon Qt makes: whether a
// StatusNotifierItem host shows items on the session bus, and an icon of the program's own for
// a system tray of the X11 kind (the freedesktop System Tray Protocol, XEmbed). Qt chooses
// between the two kinds once, when its first tray icon is made; when the host it chose goes
// and only the other kind is left, the program's own icon stands in.

#include <functional>

#include "platform/GeometryTypes.h"
#include "platform/Image.h"
#include "platform/Registration.h"

namespace halterby {

/// Whether a StatusNotifierItem host is there: a watcher owns its name on the session bus and
/// says a host has registered with it.
class StatusNotifierHosts {
public:
    virtual ~StatusNotifierHosts() = default;
    [[nodiscard]] virtual bool isHostPresent() = 0;
    /// Calls `onChange` on the main thread each time a watcher or host may have come or gone,
    /// until the registration is dropped.
    [[nodiscard]] virtual Registration observeChanges(std::function<void()> onChange) = 0;
};

/// One icon in a system tray of the X11 kind: shown, it docks in the tray there is and in each
/// tray that appears later, and draws the last picture it was given.
class EmbeddedTrayIcon {
public:
    struct Events {
        /// A tray appeared or went.
        std::function<void()> trayChanged;
        /// The tray gave the icon another size; the picture is wanted at `pixelSize()`.
        std::function<void()> resized;
        /// A button (1 left, 2 middle, 3 right) was pressed and released on the icon.
        std::function<void(int button)> clicked;
        /// The pointer came onto the icon (true) or left it (false): where its tooltip shows.
        std::function<void(bool inside)> hovered;
    };

    virtual ~EmbeddedTrayIcon() = default;
    /// True while a system tray owns the screen's tray selection.
    [[nodiscard]] virtual bool isTrayPresent() = 0;
    /// True while the icon sits in a tray.
    [[nodiscard]] virtual bool isDocked() = 0;
    /// The size, in pixels, the tray gives the icon (a default before it is docked).
    [[nodiscard]] virtual Size pixelSize() = 0;
    /// Shows `picture` (premultiplied, best at `pixelSize()`; centred otherwise) in the tray
    /// now and in any later one, until `hide`.
    virtual void show(const Image& picture) = 0;
    /// Takes the icon out of the tray.
    virtual void hide() = 0;
    /// Calls `events` on the main thread until the registration is dropped; one observer.
    [[nodiscard]] virtual Registration observe(Events events) = 0;
};

}  // namespace halterby
