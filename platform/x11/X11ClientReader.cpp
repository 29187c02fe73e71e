#include "platform/x11/X11ClientReader.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <utility>

#include <xcb/res.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowRecords.h"

namespace halterby::x11 {

namespace {

/// The client that holds the input focus, when `clients` (a _NET_CLIENT_LIST reply) lists it.
/// Between two windows openbox names no window active for a moment when it handles the old
/// window's FocusOut before it has read the new one's FocusIn, though the focus is already on
/// the new window; a window manager that really focuses nothing puts the focus on a window of
/// its own or the root, which no list of clients holds.
std::optional<xcb_window_t> focusedClient(const xcb_get_input_focus_reply_t* focus,
                                          xcb_get_property_reply_t* clients) {
    xcb_ewmh_get_windows_reply_t list{};
    if (focus == nullptr || clients == nullptr || xcb_ewmh_get_windows_from_reply(&list, clients) == 0)
        return std::nullopt;
    const bool listed = std::find(list.windows, list.windows + list.windows_len, focus->focus) !=
                        list.windows + list.windows_len;
    return listed ? std::optional(focus->focus) : std::nullopt;
}

// _GTK_APPLICATION_ID and _KDE_NET_WM_DESKTOP_FILE are short; 1 KiB is plenty.
constexpr std::uint32_t kIdLongs = 256;

// Takes a reply and swallows its error: a window that vanished answers every request with an
// error, which must neither reach the event queue nor be logged.
template <typename Reply, typename Cookie>
XcbReply<Reply> take(xcb_connection_t* c,
                     Reply* (*replyFunction)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie,
                     bool& failed) {
    // Passing an error pointer makes xcb hand the error over here instead of queueing it as an
    // event, and the receiver must free it. `failed` is only ever set, never reset, so one flag
    // can gather the outcome of several calls.
    xcb_generic_error_t* error = nullptr;
    XcbReply<Reply> reply(replyFunction(c, cookie, &error));
    if (error != nullptr) {
        failed = true;
        std::free(error);  // NOLINT: allocated by xcb
    }
    return reply;
}

}  // namespace

struct X11ClientReader::Atoms {
    xcb_ewmh_connection_t ewmh{};
    bool isReady = false;
    int screen = 0;
    xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
    xcb_atom_t kdeDesktopFile = XCB_ATOM_NONE;
    xcb_atom_t gtkFrameExtents = XCB_ATOM_NONE;
    xcb_atom_t steamGame = XCB_ATOM_NONE;

    Atoms() = default;
    Atoms(const Atoms&) = delete;
    Atoms& operator=(const Atoms&) = delete;
    ~Atoms() {
        // Only a successful initialisation leaves something to wipe.
        if (isReady) xcb_ewmh_connection_wipe(&ewmh);
    }
};

// Requests in flight for one window's map state, size and position. Each cookie must be redeemed
// once, by takePlace.
struct X11ClientReader::PlaceCookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t position;
};

struct X11ClientReader::PropertyCookies {
    xcb_get_property_cookie_t netName, wmName, pid, state, type, desktop, wmClass;
    std::optional<xcb_get_property_cookie_t> gtkId, kdeFile, frameExtents, steamGame;
};

// What fill has asked for one client; an empty half means the record already had that part.
struct X11ClientReader::Pending {
    std::optional<PlaceCookies> place;
    std::optional<PropertyCookies> properties;
};

X11ClientReader::X11ClientReader(X11Connection& connection)
    : connection_(connection), monitors_(connection), atoms_(std::make_unique<Atoms>()) {
    xcb_connection_t* c = connection_.get();
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &atoms_->ewmh);
    // On failure the library has already freed what it allocated.
    atoms_->isReady = cookies != nullptr && xcb_ewmh_init_atoms_replies(&atoms_->ewmh, cookies, nullptr) != 0;
    if (!atoms_->isReady) return;
    for (int i = 0; i < atoms_->ewmh.nb_screens; ++i) {
        if (atoms_->ewmh.screens[i]->root == connection_.root()) atoms_->screen = i;
    }
    atoms_->gtkApplicationId = connection_.atom("_GTK_APPLICATION_ID");
    atoms_->kdeDesktopFile = connection_.atom("_KDE_NET_WM_DESKTOP_FILE");
    atoms_->gtkFrameExtents = connection_.atom("_GTK_FRAME_EXTENTS");
    atoms_->steamGame = connection_.atom("STEAM_GAME");
    if (connection_.majorOpcode(xcb_res_id)) {
        const XcbReply<xcb_res_query_version_reply_t> version(
            xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
        hasClientIds_ = version && (version->server_major > 1 ||
                                    (version->server_major == 1 && version->server_minor >= 2));
    }

    const xcb_ewmh_connection_t& e = atoms_->ewmh;
    rootAtoms_ = {e._NET_CLIENT_LIST_STACKING, e._NET_CLIENT_LIST, e._NET_CURRENT_DESKTOP,
                  e._NET_ACTIVE_WINDOW};
    clientAtoms_ = {e._NET_WM_NAME,        XCB_ATOM_WM_NAME,  e._NET_WM_PID,    e._NET_WM_STATE,
                    e._NET_WM_WINDOW_TYPE, e._NET_WM_DESKTOP, XCB_ATOM_WM_CLASS};
    for (const xcb_atom_t atom :
         {atoms_->gtkApplicationId, atoms_->kdeDesktopFile, atoms_->gtkFrameExtents, atoms_->steamGame}) {
        if (atom != XCB_ATOM_NONE) clientAtoms_.insert(atom);
    }
}

// Defined here because the unique_ptr can delete Atoms only where that type is complete.
X11ClientReader::~X11ClientReader() = default;

bool X11ClientReader::isReady() const {
    // Tested on each call, as the connection can be lost at any time after construction.
    return atoms_->isReady && !connection_.isLost();
}

std::optional<ClientStack> X11ClientReader::readStack() {
    if (!isReady()) return std::nullopt;
    xcb_connection_t* c = connection_.get();
    xcb_ewmh_connection_t* e = &atoms_->ewmh;
    const auto stackingCookie = xcb_ewmh_get_client_list_stacking(e, atoms_->screen);
    const auto plainCookie = xcb_ewmh_get_client_list(e, atoms_->screen);
    const auto currentDesktopCookie = xcb_ewmh_get_current_desktop(e, atoms_->screen);
    const auto activeCookie = xcb_ewmh_get_active_window(e, atoms_->screen);
    const auto focusCookie = xcb_get_input_focus(c);
    bool failed = false;
    const auto stacking = take(c, xcb_get_property_reply, stackingCookie, failed);
    const auto plain = take(c, xcb_get_property_reply, plainCookie, failed);
    const auto currentDesktop = take(c, xcb_get_property_reply, currentDesktopCookie, failed);
    const auto active = take(c, xcb_get_property_reply, activeCookie, failed);
    const auto focus = take(c, xcb_get_input_focus_reply, focusCookie, failed);

    std::optional<ClientStack> stack;
    // Without the stacking order, the mapping order (oldest first) is the best there is.
    for (xcb_get_property_reply_t* reply : {stacking.get(), plain.get()}) {
        xcb_ewmh_get_windows_reply_t list{};
        if (reply == nullptr || xcb_ewmh_get_windows_from_reply(&list, reply) == 0) continue;
        // Both lists run bottom to top.
        stack = ClientStack{{std::make_reverse_iterator(list.windows + list.windows_len),
                             std::make_reverse_iterator(list.windows)},
                            std::nullopt,
                            std::nullopt};
        break;
    }
    if (!stack) return stack;
    std::uint32_t current = 0;
    if (currentDesktop && xcb_ewmh_get_current_desktop_from_reply(&current, currentDesktop.get()) != 0) {
        stack->currentDesktop = current;
    }
    xcb_window_t window = XCB_WINDOW_NONE;
    if (active && xcb_ewmh_get_active_window_from_reply(&window, active.get()) != 0 &&
        window != XCB_WINDOW_NONE) {
        stack->active = window;
    } else if (const auto focused = focusedClient(focus.get(), plain.get())) {
        stack->active = *focused;
    }
    // The stacking order is not the focus order: tiling window managers never restack, some keep
    // the mapping order, and under focus-follows-mouse the focused window need not be raised. The
    // active window is what the user works in, so it leads; the stacking only orders the rest.
    if (stack->active) {
        auto& order = stack->frontToBack;
        if (const auto found = std::find(order.begin(), order.end(), *stack->active); found != order.end())
            std::rotate(order.begin(), found, found + 1);
    }
    return stack;
}

std::optional<xcb_window_t> X11ClientReader::readActiveWindow() {
    if (!isReady()) return std::nullopt;
    xcb_connection_t* c = connection_.get();
    bool failed = false;
    const auto activeCookie = xcb_ewmh_get_active_window(&atoms_->ewmh, atoms_->screen);
    const auto focusCookie = xcb_get_input_focus(c);
    const auto clientsCookie = xcb_ewmh_get_client_list(&atoms_->ewmh, atoms_->screen);
    const auto reply = take(c, xcb_get_property_reply, activeCookie, failed);
    const auto focus = take(c, xcb_get_input_focus_reply, focusCookie, failed);
    const auto clients = take(c, xcb_get_property_reply, clientsCookie, failed);
    xcb_window_t window = XCB_WINDOW_NONE;
    if (reply && xcb_ewmh_get_active_window_from_reply(&window, reply.get()) != 0 &&
        window != XCB_WINDOW_NONE) {
        return window;
    }
    return focusedClient(focus.get(), clients.get());
}

// Completes the records in place and keeps their order. It asks only for the parts not marked as
// known, and removes clients whose window did not answer. The origin is returned only when asked
// for.
std::optional<Point> X11ClientReader::fill(std::vector<X11Client>& clients, bool withOrigin) {
    if (!isReady()) {
        // No window can be confirmed without a working connection, so no record is left that might
        // be stale.
        clients.clear();
        return std::nullopt;
    }
    // Every request for every window goes out before the first reply is taken, so the whole
    // reading costs about one round trip however many windows there are.
    std::vector<Pending> pending(clients.size());
    bool isAsking = withOrigin;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (!clients[i].hasPlace) pending[i].place = askPlace(clients[i].window);
        if (!clients[i].hasProperties) pending[i].properties = askProperties(clients[i].window);
        isAsking = isAsking || pending[i].place || pending[i].properties;
    }
    // With everything known and no origin wanted, the list stays as it is and no request is sent.
    if (!isAsking) return std::nullopt;
    // The monitors' round trip comes back behind the windows' replies, so it costs nothing more.
    std::optional<Point> origin;
    if (withOrigin) origin = globalOrigin(monitors_.read());

    std::vector<X11Client> kept;
    kept.reserve(clients.size());
    std::vector<std::size_t> missingPid;  // in `kept`, read now and naming no process
    for (std::size_t i = 0; i < clients.size(); ++i) {
        X11Client& client = clients[i];
        // Every reply is taken, even once the window is known to be gone, so none is left behind.
        bool isThere = !pending[i].place || takePlace(client, *pending[i].place);
        if (pending[i].properties) {
            // takeProperties must stand left of &&: the other way round, a window that failed
            // takePlace would skip it and leave its replies unclaimed.
            isThere = takeProperties(client, *pending[i].properties) && isThere;
            // The size before the push below is the index this client is about to get in `kept`.
            if (isThere && !client.owner.pid) missingPid.push_back(kept.size());
        }
        if (isThere) kept.push_back(std::move(client));
    }
    // This must run before `kept` is moved away, as the indices refer to it. It costs a second
    // round trip, but only when some client named no process.
    findProcesses(kept, missingPid);
    clients = std::move(kept);
    return origin;
}

// A window's geometry is relative to its parent, often a frame of the window manager, so its
// origin (0, 0) is translated to root coordinates instead.
X11ClientReader::PlaceCookies X11ClientReader::askPlace(xcb_window_t window) {
    xcb_connection_t* c = connection_.get();
    return {xcb_get_window_attributes(c, window), xcb_get_geometry(c, window),
            xcb_translate_coordinates(c, window, connection_.root(), 0, 0)};
}

X11ClientReader::PropertyCookies X11ClientReader::askProperties(xcb_window_t window) {
    xcb_connection_t* c = connection_.get();
    xcb_ewmh_connection_t* e = &atoms_->ewmh;
    PropertyCookies q{};
    q.netName = xcb_ewmh_get_wm_name(e, window);
    q.wmName = xcb_icccm_get_wm_name(c, window);
    q.pid = xcb_ewmh_get_wm_pid(e, window);
    q.state = xcb_ewmh_get_wm_state(e, window);
    q.type = xcb_ewmh_get_wm_window_type(e, window);
    q.desktop = xcb_ewmh_get_wm_desktop(e, window);
    q.wmClass = xcb_icccm_get_wm_class(c, window);
    if (atoms_->gtkApplicationId != XCB_ATOM_NONE) {
        q.gtkId =
            xcb_get_property(c, 0, window, atoms_->gtkApplicationId, XCB_GET_PROPERTY_TYPE_ANY, 0, kIdLongs);
    }
    if (atoms_->kdeDesktopFile != XCB_ATOM_NONE) {
        q.kdeFile =
            xcb_get_property(c, 0, window, atoms_->kdeDesktopFile, XCB_GET_PROPERTY_TYPE_ANY, 0, kIdLongs);
    }
    if (atoms_->gtkFrameExtents != XCB_ATOM_NONE) {
        q.frameExtents = xcb_get_property(c, 0, window, atoms_->gtkFrameExtents, XCB_ATOM_CARDINAL, 0, 4);
    }
    if (atoms_->steamGame != XCB_ATOM_NONE) {
        q.steamGame = xcb_get_property(c, 0, window, atoms_->steamGame, XCB_ATOM_CARDINAL, 0, 1);
    }
    return q;
}

// Returns false when the window is gone, leaving the record unchanged if any reply is missing.
bool X11ClientReader::takePlace(X11Client& client, const PlaceCookies& cookies) {
    xcb_connection_t* c = connection_.get();
    bool gone = false;
    const auto attributes = take(c, xcb_get_window_attributes_reply, cookies.attributes, gone);
    const auto geometry = take(c, xcb_get_geometry_reply, cookies.geometry, gone);
    const auto position = take(c, xcb_translate_coordinates_reply, cookies.position, gone);
    // Tested only after all three replies are taken, so none stays queued. The null test also
    // catches a lost connection, which gives neither reply nor error.
    if (!attributes || !geometry || !position) return false;
    // Viewable means that the window and all its ancestors are mapped; a mapped window inside an
    // unmapped frame is not.
    client.isViewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    client.rootArea = {double(position->dst_x), double(position->dst_y), double(geometry->width),
                       double(geometry->height)};
    client.hasPlace = true;
    return !gone;
}

bool X11ClientReader::takeProperties(X11Client& client, const PropertyCookies& cookies) {
    xcb_connection_t* c = connection_.get();
    bool gone = false;
    const auto property = [&](const std::optional<xcb_get_property_cookie_t>& cookie) {
        return cookie ? take(c, xcb_get_property_reply, *cookie, gone) : XcbReply<xcb_get_property_reply_t>();
    };
    const auto netName = property(cookies.netName);
    const auto wmName = property(cookies.wmName);
    const auto pid = property(cookies.pid);
    const auto state = property(cookies.state);
    const auto type = property(cookies.type);
    const auto desktop = property(cookies.desktop);
    const auto wmClass = property(cookies.wmClass);
    const auto gtkId = property(cookies.gtkId);
    const auto kdeFile = property(cookies.kdeFile);
    const auto frameExtents = property(cookies.frameExtents);
    const auto steamGame = property(cookies.steamGame);

    // Every field is read afresh: nothing of an earlier reading may linger.
    xcb_ewmh_connection_t& e = atoms_->ewmh;
    client.title = titleOf(e, netName.get(), wmName.get());
    WindowClass names = classOf(wmClass.get());
    client.owner = {processIdOf(pid.get()), std::move(names.instance), std::move(names.className),
                    nameOf(gtkId.get()),    nameOf(kdeFile.get()),     steamGameOf(steamGame.get())};
    client.states = statesOf(e, state.get());
    client.kind = kindOf(e, type.get());
    client.desktop = desktopOf(desktop.get());
    client.frameExtents = frameExtentsOf(frameExtents.get()).value_or(FrameExtents{});
    client.hasProperties = true;
    return !gone;
}

// Fills in the process for the clients listed in `which`, again sending every query before taking
// any reply. Clients the server cannot place keep an empty pid and stay in the list.
void X11ClientReader::findProcesses(std::vector<X11Client>& clients, const std::vector<std::size_t>& which) {
    if (which.empty() || !hasClientIds_) return;
    xcb_connection_t* c = connection_.get();
    std::vector<xcb_res_query_client_ids_cookie_t> cookies;
    cookies.reserve(which.size());
    for (const std::size_t i : which) {
        // The server knows which connection created the window, and for a local one its process.
        const xcb_res_client_id_spec_t spec{clients[i].window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        cookies.push_back(xcb_res_query_client_ids(c, 1, &spec));
    }
    for (std::size_t n = 0; n < which.size(); ++n) {
        bool failed = false;
        const auto reply = take(c, xcb_res_query_client_ids_reply, cookies[n], failed);
        if (!reply) continue;
        for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
             xcb_res_client_id_value_next(&it)) {
            // A reply may hold IDs of other kinds; only a process ID made of exactly one 32-bit
            // value is read, so the dereference below has something to read.
            if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0 ||
                xcb_res_client_id_value_value_length(it.data) != 1) {
                continue;
            }
            const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
            // The same range as in processIdOf: zero and numbers too big for a signed 32-bit value
            // are passed over.
            if (pid > 0 && pid <= std::uint32_t{std::numeric_limits<std::int32_t>::max()}) {
                clients[which[n]].owner.pid = static_cast<std::int32_t>(pid);
            }
        }
    }
}

}  // namespace halterby::x11
