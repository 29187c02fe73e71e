#pragma once

// The window list from the window manager's EWMH properties: the managed clients front to
// back, with the title, process, application, client area (global space), on-screen state and
// a layer derived from the window type and state. A reading takes about one round trip after
// the client list; a window that vanishes meanwhile is left out. The focus poll asks for the
// list twice a second, mostly while nothing changes, so the latest listing is kept and answered
// from until an event tells that something it holds has changed; then only what changed (one
// window's properties, the windows' places, the stacking) is read again.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/FrontmostApplicationSource.h"
#include "platform/LifetimeToken.h"
#include "platform/WindowListSource.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/x11/X11Monitors.h"

namespace halterby::x11 {

class X11Connection;

/// The layers given to the kinds of window; the window service drops negative ones and lists
/// layers above 25 only with a title.
namespace windowlayer {
inline constexpr std::int64_t desktop = -1;
inline constexpr std::int64_t normal = 0;
inline constexpr std::int64_t above = 3;
inline constexpr std::int64_t dock = 20;
inline constexpr std::int64_t fullscreen = 100;
inline constexpr std::int64_t popup = 101;  // notifications, tooltips, menus
}  // namespace windowlayer

class X11WindowList final : public WindowListSource {
public:
    /// Events tell of every change a listing holds; this only bounds how long a listing could
    /// stay wrong under a window manager that changed something without a word.
    static constexpr std::chrono::milliseconds defaultListingLifetime{5000};

    /// Lists the clients of `connection`'s screen; applications are matched against the desktop
    /// entries below `applicationDirs`. A listing is answered from for at most `listingLifetime`.
    explicit X11WindowList(
        X11Connection& connection,
        std::vector<std::filesystem::path> applicationDirs = desktop::applicationDirectories(),
        std::chrono::milliseconds listingLifetime = defaultListingLifetime);
    X11WindowList(const X11WindowList&) = delete;
    X11WindowList& operator=(const X11WindowList&) = delete;
    ~X11WindowList() override;

    /// All clients, the on-screen ones, or the one window given; nullopt when the window manager
    /// publishes no client list or the connection is gone.
    [[nodiscard]] std::optional<std::vector<WindowListRecord>> windowList(
        WindowListOption option, std::uint32_t relativeToWindow) override;
    /// The application ID of the process's windows (front-most first): _GTK_APPLICATION_ID,
    /// else _KDE_NET_WM_DESKTOP_FILE, else the desktop entry matching WM_CLASS, else the
    /// WM_CLASS class. Answered from the latest listing while it holds.
    [[nodiscard]] std::optional<std::string> bundleIdentifier(std::int32_t pid) override;
    [[nodiscard]] std::int32_t ownProcessId() override;

    /// The window the window manager marks active; nullopt when none is. While changes are
    /// followed it is read together with the stacking and answered from the kept listing.
    [[nodiscard]] std::optional<std::uint32_t> activeWindow();
    /// The process and application ID of `window`; nullopt when it is gone or names no process.
    [[nodiscard]] std::optional<RunningApplication> applicationOf(std::uint32_t window);

    struct Client;  // what one window's properties said

private:
    struct Ewmh;
    struct Reading {
        std::vector<Client> clients;  // in the order asked for, vanished ones left out
        std::optional<std::uint32_t> currentDesktop;
        std::optional<std::uint32_t> active;  // the window manager's active window
        Point origin;                         // global-space origin in root pixels
    };
    // Every client as the latest full reading found it.
    struct Listing {
        Reading reading;
        std::vector<WindowListRecord> records;  // one per client, in the same order
        // Application IDs by process; absent = that process has no window with an ID.
        std::map<std::int32_t, std::optional<std::string>> applications;
        std::chrono::steady_clock::time_point readAt;
    };

    struct Stack {
        std::vector<std::uint32_t> frontToBack;  // the active window first, then by stacking
        std::optional<std::uint32_t> currentDesktop;
        std::optional<std::uint32_t> active;
    };

    [[nodiscard]] std::optional<Stack> readStack();
    /// Reads what each client lacks (its properties, its place, or both) in about one round trip,
    /// and the global-space origin when `withOrigin`; removes the clients that vanished.
    std::optional<Point> fill(std::vector<Client>& clients, bool withOrigin);
    /// Asks the server which process made each of `which` (indices into `clients`), for the
    /// clients that set no _NET_WM_PID; one round trip for all.
    void findProcesses(std::vector<Client>& clients, const std::vector<std::size_t>& which);
    [[nodiscard]] static Rect visibleArea(const Client& client);
    [[nodiscard]] WindowListRecord record(const Client& client, const Reading& reading);
    [[nodiscard]] std::optional<std::string> applicationId(const Client& client);
    [[nodiscard]] std::optional<std::string> ownerName(const Client& client);
    [[nodiscard]] bool isOnScreen(const Client& client, const Reading& reading) const;
    void describe(Listing& listing);
    /// The latest listing if it is younger than `maxAge` and nothing it holds has changed since,
    /// else a fresh one; nullptr when there is no client list. The desktop entries are looked at
    /// for a fresh listing, and for the latest one when `checkEntries`: lookups by process come
    /// by the dozen right after a listing and would each cost a few stat calls.
    [[nodiscard]] const Listing* listing(std::chrono::steady_clock::duration maxAge, bool checkEntries);
    void follow();
    void handleEvent(const xcb_generic_event_t& event);
    [[nodiscard]] Client known(std::uint32_t window);

    X11Connection& connection_;
    X11Monitors monitors_;
    desktop::DesktopApplications applications_;
    std::unique_ptr<Ewmh> ewmh_;
    std::chrono::milliseconds listingLifetime_;
    std::optional<Listing> listing_;
    // True while the events that tell of every change to a listing are selected; without them
    // each listing is read afresh.
    bool isFollowing_ = false;
    // The clients whose property and structure events we get, as last read; what an event says
    // has changed is marked missing and read again by the next listing.
    std::map<std::uint32_t, Client> known_;
    std::optional<Point> origin_;       // global-space origin in root pixels; none = read it again
    std::set<xcb_atom_t> clientAtoms_;  // the client properties a listing reads
    std::set<xcb_atom_t> rootAtoms_;    // the root properties a listing reads
    std::optional<std::uint8_t> randrFirstEvent_;
    std::map<std::int32_t, std::optional<std::string>> processNames_;  // for the listing under way
    LifetimeToken lifetime_;
};

}  // namespace halterby::x11
