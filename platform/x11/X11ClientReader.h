#pragma once

// Reads the window manager's clients from the X server in batches: every request for every
// client goes out before the first reply is taken, so a reading costs about one round trip
// however many windows there are. A window that vanishes meanwhile answers with errors, which
// are swallowed: it is left out of the reading, never reported.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/GeometryTypes.h"
#include "platform/WindowListSource.h"
#include "platform/x11/X11ApplicationIdentity.h"
#include "platform/x11/X11ClientProperties.h"
#include "platform/x11/X11Monitors.h"

namespace halterby::x11 {

class X11Connection;

/// What one client window's place and properties said when they were last read.
struct X11Client {
    explicit X11Client(xcb_window_t number) : window(number) {}

    xcb_window_t window;
    bool hasPlace = false;       // isViewable and rootArea are read
    bool hasProperties = false;  // the fields from the title on are read
    bool isViewable = false;
    Rect rootArea;  // the whole window, in root pixels
    std::optional<std::string> title;
    WindowOwner owner;
    FrameExtents frameExtents;
    WindowKind kind = WindowKind::normal;
    WindowStates states;
    std::optional<std::uint32_t> desktop;
};

/// The clients in the order a user sees them, with what decides whether each is on screen.
struct ClientStack {
    std::vector<xcb_window_t> frontToBack;  // the active window first, then by stacking
    std::optional<std::uint32_t> currentDesktop;
    std::optional<xcb_window_t> active;  // the window manager's active window
};

class X11ClientReader {
public:
    /// Reads through `connection`, which must outlive the reader.
    explicit X11ClientReader(X11Connection& connection);
    X11ClientReader(const X11ClientReader&) = delete;
    X11ClientReader& operator=(const X11ClientReader&) = delete;
    ~X11ClientReader();

    /// False when the window manager's atoms could not be had or the connection is gone: every
    /// reading then gives nothing.
    [[nodiscard]] bool isReady() const;
    /// The root's properties a reading depends on: a change to any may change the stack.
    [[nodiscard]] const std::set<xcb_atom_t>& rootAtoms() const { return rootAtoms_; }
    /// The client properties a reading depends on.
    [[nodiscard]] const std::set<xcb_atom_t>& clientAtoms() const { return clientAtoms_; }

    /// The client list, front to back; nullopt when the window manager publishes none.
    [[nodiscard]] std::optional<ClientStack> readStack();
    /// The window the window manager marks active, else the listed client holding the input
    /// focus; nullopt when neither is.
    [[nodiscard]] std::optional<xcb_window_t> readActiveWindow();
    /// Reads what each client lacks (its place, its properties, or both) and, when `withOrigin`,
    /// the global space's origin in root pixels, in about one round trip; removes the clients
    /// that vanished. nullopt when the origin was not read.
    std::optional<Point> fill(std::vector<X11Client>& clients, bool withOrigin);

private:
    struct Atoms;
    struct PlaceCookies;
    struct PropertyCookies;
    struct Pending;

    [[nodiscard]] PlaceCookies askPlace(xcb_window_t window);
    [[nodiscard]] PropertyCookies askProperties(xcb_window_t window);
    /// Takes the place replies into `client`; false when the window is gone.
    bool takePlace(X11Client& client, const PlaceCookies& cookies);
    /// Takes the property replies; false when the window is gone.
    bool takeProperties(X11Client& client, const PropertyCookies& cookies);
    /// Asks the server which process made each of `which` (indices into `clients`), for the
    /// clients that set no _NET_WM_PID; one round trip for all.
    void findProcesses(std::vector<X11Client>& clients, const std::vector<std::size_t>& which);

    X11Connection& connection_;
    X11Monitors monitors_;
    std::unique_ptr<Atoms> atoms_;
    // The X-Resource extension names the process behind a client that sets no _NET_WM_PID.
    bool hasClientIds_ = false;
    std::set<xcb_atom_t> rootAtoms_;
    std::set<xcb_atom_t> clientAtoms_;
};

}  // namespace halterby::x11
