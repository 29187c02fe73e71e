#pragma once

// The window list from the window manager's EWMH properties: the managed clients front to
// back, with the title, process, application, client area (global space), on-screen state,
// kind and state. A reading takes about one round trip after the client list; a window that
// vanishes meanwhile is left out. The focus poll asks for the list twice a second, mostly
// while nothing changes, so the latest listing is kept and answered from until an event tells
// that something it holds has changed; then only what changed (one window's properties, the
// windows' places, the stacking) is read again.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/FrontmostApplicationSource.h"
#include "platform/LifetimeToken.h"
#include "platform/ObserverList.h"
#include "platform/WindowListSource.h"
#include "platform/linux/DesktopApplications.h"
#include "platform/x11/X11ApplicationIdentity.h"
#include "platform/x11/X11ClientReader.h"

namespace halterby::x11 {

class X11Connection;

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

    /// Every client; nullopt when the window manager publishes no client list or the
    /// connection is gone. A window's application ID is that of its process's front-most
    /// window that names one.
    [[nodiscard]] std::optional<std::vector<WindowRecord>> listWindows() override;
    /// From the kept listing, as listWindows() would give it, copying only the window found.
    [[nodiscard]] std::optional<WindowRecord> firstWindow(
        const std::function<bool(const WindowRecord&)>& accept) override;
    /// The one window, managed or not, its place and properties read afresh; its application
    /// is its process's as the latest listing knows it, else the one the window names.
    [[nodiscard]] std::optional<WindowRecord> readWindow(std::uint32_t id) override;
    /// The window's place read afresh (one round trip), with what the kept listing knows of its
    /// frame extents while their changes are followed. Once it was read so, a move of the frame
    /// holding it, as the server tells it, gives the new place with no request at all.
    [[nodiscard]] std::optional<Rect> readPlace(std::uint32_t id) override;
    [[nodiscard]] std::int32_t ownProcessId() override;
    /// Told of every client's move, resize, map and unmap as the events arrive, and of every
    /// frame's, since a window manager moves a frame without always telling the client inside.
    [[nodiscard]] Registration watchPlaces(std::function<void()> onChange) override;

    /// The window the window manager marks active; nullopt when none is. While changes are
    /// followed it is read together with the stacking and answered from the kept listing.
    [[nodiscard]] std::optional<std::uint32_t> activeWindow();
    /// The active window as the root's property names it now, without reading the listing (one
    /// round trip): for when only which window it is matters.
    [[nodiscard]] std::optional<std::uint32_t> readActiveWindow();
    /// The process and application ID of `window`; nullopt when it is gone. A window whose
    /// process cannot be found still names its application, with process 0.
    [[nodiscard]] std::optional<RunningApplication> applicationOf(std::uint32_t window);

private:
    struct Reading {
        std::vector<X11Client> clients;  // in the order asked for, vanished ones left out
        std::optional<std::uint32_t> currentDesktop;
        std::optional<std::uint32_t> active;  // the window manager's active window
        Point origin;                         // global-space origin in root pixels
    };
    // Every client as the latest full reading found it.
    struct Listing {
        Reading reading;
        std::vector<WindowRecord> records;  // one per client, in the same order
        // Application IDs by process; absent = that process has no window with an ID.
        std::map<std::int32_t, std::optional<std::string>> applications;
        std::chrono::steady_clock::time_point readAt;
    };

    [[nodiscard]] WindowRecord record(const X11Client& client, const Reading& reading);
    void describe(Listing& listing);
    /// The latest listing if it is younger than `maxAge` and nothing it holds has changed since,
    /// else a fresh one; nullptr when there is no client list. The desktop entries are looked at
    /// for a fresh listing, and for the latest one when `checkEntries`: lookups by process come
    /// by the dozen right after a listing and would each cost a few stat calls.
    [[nodiscard]] const Listing* listing(std::chrono::steady_clock::duration maxAge, bool checkEntries);
    /// How long a listing is answered from: while events tell of every change, its lifetime.
    [[nodiscard]] std::chrono::steady_clock::duration keptFor() const;
    /// The application ID of a process's windows, from the latest listing while it holds.
    [[nodiscard]] std::optional<std::string> applicationOfProcess(std::int32_t pid);
    // How a client whose place is read alone sits in the window the window manager moves: the
    // child of the root that holds it (its frame, or the client itself).
    struct Framing {
        xcb_window_t topLevel = XCB_WINDOW_NONE;
        bool isKnown = false;  // offset and size below are as the top level is now
        Point offset;          // the client's origin from the top level's, inside its border
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        bool isMoved = false;  // the client's kept place was moved with its top level since
    };

    /// Scans the desktop entries again if their directories changed, looking at them only now
    /// and then unless `always`; tells whether it scanned.
    bool refreshEntries(bool always);
    void follow();
    void handleEvent(const xcb_generic_event_t& event);
    /// A root child moved or resized: the places of the clients it frames follow a move, and
    /// are read again after anything else. False when it frames none of them.
    bool followFrame(const xcb_configure_notify_event_t& configure);
    /// True for a child of the root seen created or put there, not shown since (or hidden
    /// again), that is no client kept: whatever it holds is hidden too.
    [[nodiscard]] bool isHiddenTopLevel(xcb_window_t window) const;
    /// The top level holding `window`; XCB_WINDOW_NONE when it cannot be found.
    [[nodiscard]] xcb_window_t topLevelOf(xcb_window_t window);
    [[nodiscard]] X11Client known(std::uint32_t window);

    X11Connection& connection_;
    X11ClientReader reader_;
    X11ApplicationIdentity identity_;
    std::chrono::milliseconds listingLifetime_;
    std::optional<Listing> listing_;
    // True while the events that tell of every change to a listing are selected; without them
    // each listing is read afresh.
    bool isFollowing_ = false;
    // The clients whose property and structure events we get, as last read; what an event says
    // has changed is marked missing and read again by the next listing.
    std::map<std::uint32_t, X11Client> known_;
    std::map<std::uint32_t, Framing> framing_;  // by client, of known clients only
    // The children of the root seen created (or put on the root) since the list started, as
    // the server last told of them: a frame being made, placed, shown and restacked moves no
    // client already kept.
    struct TopLevel {
        bool isHidden = true;
        struct Geometry {
            std::int16_t x = 0;
            std::int16_t y = 0;
            std::uint16_t width = 0;
            std::uint16_t height = 0;
            std::uint16_t border = 0;
            friend bool operator==(const Geometry&, const Geometry&) = default;
        } geometry;
    };
    std::map<std::uint32_t, TopLevel> topLevels_;
    std::optional<Point> origin_;  // global-space origin in root pixels; none = read it again
    std::chrono::steady_clock::time_point entriesCheckedAt_;
    std::optional<std::uint8_t> randrFirstEvent_;
    ObserverList<> placeWatchers_;
    LifetimeToken lifetime_;
};

}  // namespace halterby::x11
