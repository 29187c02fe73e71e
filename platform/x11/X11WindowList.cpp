#include "platform/x11/X11WindowList.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include "platform/x11/X11Connection.h"

namespace halterby::x11 {

namespace {

// Without events to follow, lookups by process right after a listing answer from it this long.
constexpr std::chrono::seconds kRecentLifetime{1};
// Events selected on every client: its properties, and its mapping, size and place.
constexpr std::uint32_t kClientEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
// _GTK_APPLICATION_ID and _KDE_NET_WM_DESKTOP_FILE are short; 1 KiB is plenty.
constexpr std::uint32_t kIdLongs = 256;
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

// Takes a reply and swallows its error: a window that vanished answers every request with an
// error, which must neither reach the event queue nor be logged.
template <typename Reply, typename Cookie>
XcbReply<Reply> take(xcb_connection_t* c,
                     Reply* (*replyFunction)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie,
                     bool& failed) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<Reply> reply(replyFunction(c, cookie, &error));
    if (error != nullptr) {
        failed = true;
        std::free(error);  // NOLINT: allocated by xcb
    }
    return reply;
}

std::string withoutTrailingNuls(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// The bytes of an 8-bit property of any type.
std::optional<std::string> bytesOf(const xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
    const int length = xcb_get_property_value_length(reply);
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
    return std::string(data, static_cast<std::size_t>(std::max(length, 0)));
}

// ICCCM's STRING is ISO 8859-1.
std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

std::optional<std::string> processName(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(in, name) || name.empty()) return std::nullopt;
    return name;
}

}  // namespace

struct X11WindowList::Client {
    explicit Client(xcb_window_t number) : window(number) {}

    xcb_window_t window;
    bool hasProperties = false;  // the fields from the title on are read
    bool hasPlace = false;       // isViewable and rootArea are read
    bool isViewable = false;
    Rect rootArea;
    std::optional<std::string> title;
    std::optional<std::int32_t> pid;
    std::string instance;   // WM_CLASS instance; empty when not set
    std::string className;  // WM_CLASS class; empty when not set
    std::optional<std::string> gtkApplicationId;
    std::optional<std::string> kdeDesktopFile;
    // The invisible margin a client that draws its own decorations keeps for its shadow.
    struct Extents {
        std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
    };
    Extents frameExtents;
    std::int64_t layer = windowlayer::normal;
    bool isHidden = false;
    bool isSticky = false;
    std::optional<std::uint32_t> desktop;
};

struct X11WindowList::Ewmh {
    xcb_ewmh_connection_t atoms{};
    bool isReady = false;
    int screen = 0;
    xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
    xcb_atom_t kdeDesktopFile = XCB_ATOM_NONE;
    xcb_atom_t gtkFrameExtents = XCB_ATOM_NONE;
    // The X-Resource extension names the process behind a client that sets no _NET_WM_PID.
    bool hasClientIds = false;

    Ewmh() = default;
    Ewmh(const Ewmh&) = delete;
    Ewmh& operator=(const Ewmh&) = delete;
    ~Ewmh() {
        if (isReady) xcb_ewmh_connection_wipe(&atoms);
    }

    enum class Kind { desktop, dock, popup, normal };

    // The first type the window names that has a meaning here; EWMH lists them by preference.
    [[nodiscard]] Kind kindOf(const xcb_ewmh_get_atoms_reply_t& types) const {
        for (std::uint32_t i = 0; i < types.atoms_len; ++i) {
            const xcb_atom_t type = types.atoms[i];
            if (type == atoms._NET_WM_WINDOW_TYPE_DESKTOP) return Kind::desktop;
            if (type == atoms._NET_WM_WINDOW_TYPE_DOCK) return Kind::dock;
            if (type == atoms._NET_WM_WINDOW_TYPE_NOTIFICATION || type == atoms._NET_WM_WINDOW_TYPE_TOOLTIP ||
                type == atoms._NET_WM_WINDOW_TYPE_POPUP_MENU ||
                type == atoms._NET_WM_WINDOW_TYPE_DROPDOWN_MENU || type == atoms._NET_WM_WINDOW_TYPE_MENU ||
                type == atoms._NET_WM_WINDOW_TYPE_COMBO || type == atoms._NET_WM_WINDOW_TYPE_DND) {
                return Kind::popup;
            }
            if (type == atoms._NET_WM_WINDOW_TYPE_NORMAL || type == atoms._NET_WM_WINDOW_TYPE_DIALOG ||
                type == atoms._NET_WM_WINDOW_TYPE_UTILITY || type == atoms._NET_WM_WINDOW_TYPE_SPLASH ||
                type == atoms._NET_WM_WINDOW_TYPE_TOOLBAR) {
                return Kind::normal;
            }
        }
        return Kind::normal;
    }
};

X11WindowList::X11WindowList(X11Connection& connection, std::vector<std::filesystem::path> applicationDirs,
                             std::chrono::milliseconds listingLifetime)
    : connection_(connection),
      monitors_(connection),
      applications_(std::move(applicationDirs)),
      ewmh_(std::make_unique<Ewmh>()),
      listingLifetime_(listingLifetime) {
    xcb_connection_t* c = connection_.get();
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &ewmh_->atoms);
    // On failure the library has already freed what it allocated.
    ewmh_->isReady = cookies != nullptr && xcb_ewmh_init_atoms_replies(&ewmh_->atoms, cookies, nullptr) != 0;
    if (!ewmh_->isReady) return;
    for (int i = 0; i < ewmh_->atoms.nb_screens; ++i) {
        if (ewmh_->atoms.screens[i]->root == connection_.root()) ewmh_->screen = i;
    }
    ewmh_->gtkApplicationId = connection_.atom("_GTK_APPLICATION_ID");
    ewmh_->kdeDesktopFile = connection_.atom("_KDE_NET_WM_DESKTOP_FILE");
    ewmh_->gtkFrameExtents = connection_.atom("_GTK_FRAME_EXTENTS");
    if (connection_.majorOpcode(xcb_res_id)) {
        xcb_connection_t* conn = connection_.get();
        const XcbReply<xcb_res_query_version_reply_t> version(
            xcb_res_query_version_reply(conn, xcb_res_query_version(conn, 1, 2), nullptr));
        ewmh_->hasClientIds = version && (version->server_major > 1 ||
                                          (version->server_major == 1 && version->server_minor >= 2));
    }
    follow();
}

void X11WindowList::follow() {
    const xcb_ewmh_connection_t& e = ewmh_->atoms;
    rootAtoms_ = {e._NET_CLIENT_LIST_STACKING, e._NET_CLIENT_LIST, e._NET_CURRENT_DESKTOP,
                  e._NET_ACTIVE_WINDOW};
    clientAtoms_ = {e._NET_WM_NAME,        XCB_ATOM_WM_NAME,  e._NET_WM_PID,    e._NET_WM_STATE,
                    e._NET_WM_WINDOW_TYPE, e._NET_WM_DESKTOP, XCB_ATOM_WM_CLASS};
    if (ewmh_->gtkApplicationId != XCB_ATOM_NONE) clientAtoms_.insert(ewmh_->gtkApplicationId);
    if (ewmh_->kdeDesktopFile != XCB_ATOM_NONE) clientAtoms_.insert(ewmh_->kdeDesktopFile);
    if (ewmh_->gtkFrameExtents != XCB_ATOM_NONE) clientAtoms_.insert(ewmh_->gtkFrameExtents);

    // The root's substructure tells of frames being mapped, moved and resized, which move the
    // clients inside them without a word to the clients themselves; its own structure tells of
    // monitors set by hand.
    if (!connection_.selectRootEvents(XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                          XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                      "selecting the window manager's changes")) {
        return;
    }
    // Monitors moved or resized move the global space's origin.
    randrFirstEvent_ = connection_.firstEvent(xcb_randr_id);
    if (randrFirstEvent_ &&
        !connection_.check(xcb_randr_select_input_checked(connection_.get(), connection_.root(),
                                                          XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                                              XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                                              XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE),
                           "selecting monitor changes")) {
        return;
    }
    connection_.addHandler(lifetime_.guard([this](const xcb_generic_event_t& event) { handleEvent(event); }));
    isFollowing_ = true;
}

void X11WindowList::handleEvent(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7F;
    // Which window's place changed: one client, or (the root) any of them, as frames are moved
    // and mapped without a word to the clients inside.
    std::optional<xcb_window_t> placeOf;
    switch (type) {
        case XCB_PROPERTY_NOTIFY: {
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (notify.window == connection_.root()) {
                if (rootAtoms_.contains(notify.atom)) listing_.reset();
            } else if (const auto client = known_.find(notify.window);
                       client != known_.end() && clientAtoms_.contains(notify.atom)) {
                client->second.hasProperties = false;
                listing_.reset();
            }
            return;
        }
        case XCB_DESTROY_NOTIFY: {
            // Forgotten: the number may come back as a new window, to be selected on and read.
            const auto& destroy = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            if (known_.erase(destroy.window) > 0) listing_.reset();
            return;
        }
        // Menus and tooltips are no clients; they come and go all the time.
        case XCB_CONFIGURE_NOTIFY: {
            const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            // The server tells of monitors set by hand (xrandr --setmonitor) only this way.
            if (configure.window == connection_.root()) origin_.reset();
            if (configure.override_redirect == 0) placeOf = configure.event;
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            if (map.override_redirect == 0) placeOf = map.event;
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& reparent = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            if (reparent.override_redirect == 0) placeOf = reparent.event;
            break;
        }
        case XCB_UNMAP_NOTIFY:
            placeOf = reinterpret_cast<const xcb_unmap_notify_event_t&>(event).event;
            break;
        case XCB_GRAVITY_NOTIFY:
            placeOf = reinterpret_cast<const xcb_gravity_notify_event_t&>(event).event;
            break;
        default:
            if (randrFirstEvent_ && (type == *randrFirstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                     type == *randrFirstEvent_ + XCB_RANDR_NOTIFY)) {
                origin_.reset();
                listing_.reset();
            }
            return;
    }
    if (!placeOf) return;
    if (*placeOf == connection_.root()) {
        for (auto& [window, client] : known_) client.hasPlace = false;
        listing_.reset();
    } else if (const auto client = known_.find(*placeOf); client != known_.end()) {
        client->second.hasPlace = false;
        listing_.reset();
    }
}

X11WindowList::Client X11WindowList::known(std::uint32_t window) {
    if (const auto found = known_.find(window); found != known_.end()) return found->second;
    if (isFollowing_) {
        // Selected before the window is read, so a change made after the reading is told of.
        // Checked, and its outcome dropped: a window gone meanwhile answers with an error that
        // must reach neither the event queue nor the log.
        xcb_connection_t* c = connection_.get();
        xcb_discard_reply(
            c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &kClientEvents).sequence);
    }
    return Client(window);
}

X11WindowList::~X11WindowList() = default;

std::int32_t X11WindowList::ownProcessId() {
    return static_cast<std::int32_t>(::getpid());
}

std::optional<X11WindowList::Stack> X11WindowList::readStack() {
    if (!ewmh_->isReady || connection_.isLost()) return std::nullopt;
    xcb_connection_t* c = connection_.get();
    xcb_ewmh_connection_t* e = &ewmh_->atoms;
    const auto stackingCookie = xcb_ewmh_get_client_list_stacking(e, ewmh_->screen);
    const auto plainCookie = xcb_ewmh_get_client_list(e, ewmh_->screen);
    const auto currentDesktopCookie = xcb_ewmh_get_current_desktop(e, ewmh_->screen);
    const auto activeCookie = xcb_ewmh_get_active_window(e, ewmh_->screen);
    bool failed = false;
    const auto stacking = take(c, xcb_get_property_reply, stackingCookie, failed);
    const auto plain = take(c, xcb_get_property_reply, plainCookie, failed);
    std::optional<Stack> stack;
    // Without the stacking order, the mapping order (oldest first) is the best there is.
    for (xcb_get_property_reply_t* reply : {stacking.get(), plain.get()}) {
        xcb_ewmh_get_windows_reply_t list{};
        if (reply == nullptr || xcb_ewmh_get_windows_from_reply(&list, reply) == 0) continue;
        // Both lists run bottom to top.
        stack = Stack{{std::make_reverse_iterator(list.windows + list.windows_len),
                       std::make_reverse_iterator(list.windows)},
                      std::nullopt,
                      std::nullopt};
        break;
    }
    if (const auto reply = take(c, xcb_get_property_reply, currentDesktopCookie, failed); reply && stack) {
        std::uint32_t current = 0;
        if (xcb_ewmh_get_current_desktop_from_reply(&current, reply.get()) != 0)
            stack->currentDesktop = current;
    }
    const auto active = take(c, xcb_get_property_reply, activeCookie, failed);
    if (!stack) return stack;
    xcb_window_t window = XCB_WINDOW_NONE;
    if (active && xcb_ewmh_get_active_window_from_reply(&window, active.get()) != 0 &&
        window != XCB_WINDOW_NONE)
        stack->active = window;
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

std::optional<Point> X11WindowList::fill(std::vector<Client>& clients, bool withOrigin) {
    if (!ewmh_->isReady || connection_.isLost()) {
        clients.clear();
        return std::nullopt;
    }
    xcb_connection_t* c = connection_.get();
    xcb_ewmh_connection_t* e = &ewmh_->atoms;
    const xcb_window_t root = connection_.root();

    struct PlaceCookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t position;
    };
    struct PropertyCookies {
        xcb_get_property_cookie_t netName, wmName, pid, state, type, desktop, wmClass;
        std::optional<xcb_get_property_cookie_t> gtkId, kdeFile, frameExtents;
    };
    struct Pending {
        std::optional<PlaceCookies> place;
        std::optional<PropertyCookies> properties;
    };
    // Every request for every window goes out before the first reply is taken, so the whole
    // reading costs about one round trip however many windows there are.
    std::vector<Pending> pending(clients.size());
    bool isAsking = withOrigin;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const xcb_window_t window = clients[i].window;
        Pending& p = pending[i];
        if (!clients[i].hasPlace) {
            p.place = PlaceCookies{xcb_get_window_attributes(c, window), xcb_get_geometry(c, window),
                                   xcb_translate_coordinates(c, window, root, 0, 0)};
        }
        if (!clients[i].hasProperties) {
            PropertyCookies q{};
            q.netName = xcb_ewmh_get_wm_name(e, window);
            q.wmName = xcb_icccm_get_wm_name(c, window);
            q.pid = xcb_ewmh_get_wm_pid(e, window);
            q.state = xcb_ewmh_get_wm_state(e, window);
            q.type = xcb_ewmh_get_wm_window_type(e, window);
            q.desktop = xcb_ewmh_get_wm_desktop(e, window);
            q.wmClass = xcb_icccm_get_wm_class(c, window);
            if (ewmh_->gtkApplicationId != XCB_ATOM_NONE) {
                q.gtkId = xcb_get_property(c, 0, window, ewmh_->gtkApplicationId, XCB_GET_PROPERTY_TYPE_ANY,
                                           0, kIdLongs);
            }
            if (ewmh_->kdeDesktopFile != XCB_ATOM_NONE) {
                q.kdeFile = xcb_get_property(c, 0, window, ewmh_->kdeDesktopFile, XCB_GET_PROPERTY_TYPE_ANY,
                                             0, kIdLongs);
            }
            if (ewmh_->gtkFrameExtents != XCB_ATOM_NONE) {
                q.frameExtents =
                    xcb_get_property(c, 0, window, ewmh_->gtkFrameExtents, XCB_ATOM_CARDINAL, 0, 4);
            }
            p.properties = q;
        }
        isAsking = isAsking || p.place || p.properties;
    }
    if (!isAsking) return std::nullopt;
    // The monitors' round trip comes back behind the windows' replies, so it costs nothing more.
    std::optional<Point> origin;
    if (withOrigin) origin = globalOrigin(monitors_.read());

    std::vector<Client> kept;
    kept.reserve(clients.size());
    std::vector<std::size_t> missingPid;  // in `kept`, read now and naming no process
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const Pending& p = pending[i];
        bool gone = false;
        Client& client = clients[i];

        // Every reply is taken, even once the window is known to be gone, so none is left behind.
        if (p.place) {
            const auto attributes = take(c, xcb_get_window_attributes_reply, p.place->attributes, gone);
            const auto geometry = take(c, xcb_get_geometry_reply, p.place->geometry, gone);
            const auto position = take(c, xcb_translate_coordinates_reply, p.place->position, gone);
            gone = gone || !attributes || !geometry || !position;
            if (attributes && geometry && position) {
                client.isViewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                client.rootArea = {double(position->dst_x), double(position->dst_y), double(geometry->width),
                                   double(geometry->height)};
                client.hasPlace = true;
            }
        }
        if (!p.properties) {
            if (!gone) kept.push_back(std::move(client));
            continue;
        }
        const PropertyCookies& q = *p.properties;
        Client read(client.window);  // the properties afresh: nothing of the old reading may linger
        read.hasPlace = client.hasPlace;
        read.isViewable = client.isViewable;
        read.rootArea = client.rootArea;
        read.hasProperties = true;
        std::optional<std::string> netName;
        if (const auto reply = take(c, xcb_get_property_reply, q.netName, gone)) {
            xcb_ewmh_get_utf8_strings_reply_t name{};
            if (xcb_ewmh_get_wm_name_from_reply(e, &name, reply.get()) != 0) {
                netName = withoutTrailingNuls(std::string(name.strings, name.strings_len));
            }
        }
        std::optional<std::string> wmName;
        if (const auto reply = take(c, xcb_get_property_reply, q.wmName, gone)) {
            if (auto bytes = bytesOf(reply.get())) {
                wmName = withoutTrailingNuls(reply->type == XCB_ATOM_STRING ? latin1ToUtf8(*bytes)
                                                                            : std::move(*bytes));
            }
        }
        // An empty _NET_WM_NAME beside a real WM_NAME is a client that set only the latter.
        if (netName && (!netName->empty() || !wmName)) {
            read.title = std::move(netName);
        } else {
            read.title = std::move(wmName);
        }

        if (const auto reply = take(c, xcb_get_property_reply, q.pid, gone)) {
            std::uint32_t pid = 0;
            if (xcb_ewmh_get_wm_pid_from_reply(&pid, reply.get()) != 0 && pid > 0 &&
                pid <= std::uint32_t{std::numeric_limits<std::int32_t>::max()}) {
                read.pid = static_cast<std::int32_t>(pid);
            }
        }

        bool isFullscreen = false;
        bool isAbove = false;
        if (const auto reply = take(c, xcb_get_property_reply, q.state, gone)) {
            xcb_ewmh_get_atoms_reply_t states{};
            if (xcb_ewmh_get_wm_state_from_reply(&states, reply.get()) != 0) {
                for (std::uint32_t s = 0; s < states.atoms_len; ++s) {
                    const xcb_atom_t state = states.atoms[s];
                    read.isHidden = read.isHidden || state == e->_NET_WM_STATE_HIDDEN;
                    read.isSticky = read.isSticky || state == e->_NET_WM_STATE_STICKY;
                    isFullscreen = isFullscreen || state == e->_NET_WM_STATE_FULLSCREEN;
                    isAbove = isAbove || state == e->_NET_WM_STATE_ABOVE;
                }
            }
        }
        Ewmh::Kind kind = Ewmh::Kind::normal;
        if (const auto reply = take(c, xcb_get_property_reply, q.type, gone)) {
            xcb_ewmh_get_atoms_reply_t types{};
            if (xcb_ewmh_get_wm_window_type_from_reply(&types, reply.get()) != 0) kind = ewmh_->kindOf(types);
        }
        switch (kind) {
            case Ewmh::Kind::desktop: read.layer = windowlayer::desktop; break;
            case Ewmh::Kind::popup: read.layer = windowlayer::popup; break;
            case Ewmh::Kind::dock:
                read.layer = isFullscreen ? windowlayer::fullscreen : windowlayer::dock;
                break;
            case Ewmh::Kind::normal:
                read.layer = isFullscreen ? windowlayer::fullscreen
                             : isAbove    ? windowlayer::above
                                          : windowlayer::normal;
                break;
        }

        if (const auto reply = take(c, xcb_get_property_reply, q.desktop, gone)) {
            std::uint32_t desktop = 0;
            if (xcb_ewmh_get_wm_desktop_from_reply(&desktop, reply.get()) != 0) read.desktop = desktop;
        }
        // WM_CLASS is read by hand: the library's parser trusts the client to end both names
        // with a NUL and reads past the reply when it does not.
        if (const auto reply = take(c, xcb_get_property_reply, q.wmClass, gone)) {
            if (const auto bytes = bytesOf(reply.get())) {
                const std::string_view names(*bytes);
                const auto end = names.find('\0');
                read.instance = std::string(names.substr(0, end));
                if (end != std::string_view::npos) {
                    const std::string_view rest = names.substr(end + 1);
                    read.className = std::string(rest.substr(0, rest.find('\0')));
                }
            }
        }
        if (q.gtkId) {
            if (const auto reply = take(c, xcb_get_property_reply, *q.gtkId, gone)) {
                if (auto id = bytesOf(reply.get()); id && !withoutTrailingNuls(*id).empty()) {
                    read.gtkApplicationId = withoutTrailingNuls(std::move(*id));
                }
            }
        }
        if (q.kdeFile) {
            if (const auto reply = take(c, xcb_get_property_reply, *q.kdeFile, gone)) {
                if (auto file = bytesOf(reply.get()); file && !withoutTrailingNuls(*file).empty()) {
                    read.kdeDesktopFile = withoutTrailingNuls(std::move(*file));
                }
            }
        }
        if (q.frameExtents) {
            if (const auto reply = take(c, xcb_get_property_reply, *q.frameExtents, gone);
                reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 16) {
                const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
                read.frameExtents = {values[0], values[1], values[2], values[3]};
            }
        }
        if (!gone) {
            if (!read.pid) missingPid.push_back(kept.size());
            kept.push_back(std::move(read));
        }
    }
    findProcesses(kept, missingPid);
    clients = std::move(kept);
    return origin;
}

void X11WindowList::findProcesses(std::vector<Client>& clients, const std::vector<std::size_t>& which) {
    if (which.empty() || !ewmh_->hasClientIds) return;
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
            if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0 ||
                xcb_res_client_id_value_value_length(it.data) != 1) {
                continue;
            }
            const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
            if (pid > 0 && pid <= std::uint32_t{std::numeric_limits<std::int32_t>::max()}) {
                clients[which[n]].pid = static_cast<std::int32_t>(pid);
            }
        }
    }
}

std::optional<std::string> X11WindowList::applicationId(const Client& client) {
    if (client.gtkApplicationId) return client.gtkApplicationId;
    if (client.kdeDesktopFile) {
        // Set as the entry's ID, though some clients give the file name or even its path.
        std::string id = std::filesystem::path(*client.kdeDesktopFile).filename().string();
        if (id.ends_with(".desktop")) id.resize(id.size() - std::string_view(".desktop").size());
        if (!id.empty()) return id;
    }
    if (client.instance.empty() && client.className.empty()) return std::nullopt;
    if (const auto entry = applications_.findByWindowClass(client.instance, client.className))
        return entry->id;
    if (!client.className.empty()) return client.className;
    return std::nullopt;
}

std::optional<std::string> X11WindowList::ownerName(const Client& client) {
    std::optional<desktop::DesktopApplication> entry;
    if (const auto id = applicationId(client)) entry = applications_.findById(*id);
    if (!entry && (!client.instance.empty() || !client.className.empty())) {
        entry = applications_.findByWindowClass(client.instance, client.className);
    }
    if (entry && !entry->name.empty()) return entry->name;
    if (!client.className.empty()) return client.className;
    if (client.pid) {
        // Windows of one process share the name; /proc is read once per listing for it.
        const auto known = processNames_.find(*client.pid);
        if (known != processNames_.end()) return known->second;
        return processNames_.emplace(*client.pid, processName(*client.pid)).first->second;
    }
    return std::nullopt;
}

Rect X11WindowList::visibleArea(const Client& client) {
    // A client that draws its own decorations keeps a see-through margin for its shadow
    // inside its window; the pointer must not be held out there.
    const Client::Extents& e = client.frameExtents;
    const Rect inner{client.rootArea.x + e.left, client.rootArea.y + e.top,
                     client.rootArea.width - double(e.left) - double(e.right),
                     client.rootArea.height - double(e.top) - double(e.bottom)};
    return inner.width > 0 && inner.height > 0 ? inner : client.rootArea;
}

bool X11WindowList::isOnScreen(const Client& client, const Reading& reading) const {
    if (!client.isViewable || client.isHidden) return false;
    if (client.isSticky || !reading.currentDesktop || !client.desktop) return true;
    return *client.desktop == kAllDesktops || *client.desktop == *reading.currentDesktop;
}

WindowListRecord X11WindowList::record(const Client& client, const Reading& reading) {
    WindowListRecord record;
    record.layer = client.layer;
    record.number = std::int64_t{client.window};
    if (auto name = ownerName(client)) record.ownerName = std::move(*name);
    if (client.title) record.name = *client.title;
    if (client.pid) {
        record.ownerPID = std::int64_t{*client.pid};
    } else if (auto id = applicationId(client)) {
        // Without a process the application can only be told from the window itself.
        record.applicationId = std::move(*id);
    }
    const Rect area = visibleArea(client);
    record.bounds = RectDescription{{{"X", area.x - reading.origin.x},
                                     {"Y", area.y - reading.origin.y},
                                     {"Width", area.width},
                                     {"Height", area.height}}};
    record.isOnScreen = isOnScreen(client, reading);
    return record;
}

void X11WindowList::describe(Listing& listing) {
    processNames_.clear();
    listing.records.clear();
    listing.applications.clear();
    listing.records.reserve(listing.reading.clients.size());
    for (const Client& client : listing.reading.clients) {
        listing.records.push_back(record(client, listing.reading));
        if (!client.pid) continue;
        auto& known = listing.applications[*client.pid];
        if (!known) known = applicationId(client);
    }
}

const X11WindowList::Listing* X11WindowList::listing(std::chrono::steady_clock::duration maxAge,
                                                     bool checkEntries) {
    if (!ewmh_->isReady || connection_.isLost()) return nullptr;
    const bool isRescanned = checkEntries && applications_.refreshIfChanged();
    const auto now = std::chrono::steady_clock::now();
    if (listing_ && now - listing_->readAt < maxAge) {
        // New desktop entries change names and IDs, never what X said.
        if (isRescanned) describe(*listing_);
        return &*listing_;
    }
    if (!checkEntries) applications_.refreshIfChanged();
    listing_.reset();
    auto stack = readStack();
    if (!stack) return nullptr;
    // Without events to follow, nothing read before can be trusted.
    if (!isFollowing_) {
        known_.clear();
        origin_.reset();
    }
    Listing fresh;
    fresh.reading.currentDesktop = stack->currentDesktop;
    fresh.reading.active = stack->active;
    std::vector<Client>& clients = fresh.reading.clients;
    clients.reserve(stack->frontToBack.size());
    for (const std::uint32_t window : stack->frontToBack) clients.push_back(known(window));
    if (auto origin = fill(clients, !origin_)) origin_ = origin;
    fresh.reading.origin = origin_.value_or(Point{});
    fresh.readAt = now;
    describe(fresh);
    if (isFollowing_) {
        // Windows that left the list are forgotten; should they come back, they are read anew.
        known_.clear();
        for (const Client& client : clients) known_.emplace(client.window, client);
    }
    listing_ = std::move(fresh);
    return &*listing_;
}

std::optional<std::vector<WindowListRecord>> X11WindowList::windowList(WindowListOption option,
                                                                       std::uint32_t relativeToWindow) {
    if (!ewmh_->isReady || connection_.isLost()) return std::nullopt;
    if (option == WindowListOption::includingWindow) {
        // The one window's place is always read afresh: it is what the lock is drawn from.
        applications_.refreshIfChanged();
        processNames_.clear();
        std::vector<WindowListRecord> records;
        if (relativeToWindow == XCB_WINDOW_NONE) return records;
        Reading reading;
        reading.clients = {Client(relativeToWindow)};
        reading.origin = fill(reading.clients, true).value_or(Point{});
        for (const Client& client : reading.clients) records.push_back(record(client, reading));
        return records;
    }

    const Listing* current = listing(isFollowing_ ? std::chrono::steady_clock::duration(listingLifetime_)
                                                  : std::chrono::steady_clock::duration::zero(),
                                     true);
    if (current == nullptr) return std::nullopt;
    if (option == WindowListOption::allWindows) return current->records;
    std::vector<WindowListRecord> records;
    for (std::size_t i = 0; i < current->records.size(); ++i) {
        if (isOnScreen(current->reading.clients[i], current->reading)) records.push_back(current->records[i]);
    }
    return records;
}

std::optional<std::string> X11WindowList::bundleIdentifier(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    const Listing* current = listing(isFollowing_ ? std::chrono::steady_clock::duration(listingLifetime_)
                                                  : std::chrono::steady_clock::duration(kRecentLifetime),
                                     false);
    if (current == nullptr) return std::nullopt;
    const auto found = current->applications.find(pid);
    return found != current->applications.end() ? found->second : std::nullopt;
}

std::optional<std::uint32_t> X11WindowList::activeWindow() {
    if (!ewmh_->isReady || connection_.isLost()) return std::nullopt;
    if (isFollowing_) {
        // Read with the stacking, so the front window and the front application always agree.
        const Listing* current = listing(listingLifetime_, false);
        return current != nullptr ? current->reading.active : std::nullopt;
    }
    xcb_connection_t* c = connection_.get();
    bool failed = false;
    const auto reply =
        take(c, xcb_get_property_reply, xcb_ewmh_get_active_window(&ewmh_->atoms, ewmh_->screen), failed);
    xcb_window_t window = XCB_WINDOW_NONE;
    if (!reply || xcb_ewmh_get_active_window_from_reply(&window, reply.get()) == 0 ||
        window == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return window;
}

std::optional<RunningApplication> X11WindowList::applicationOf(std::uint32_t window) {
    applications_.refreshIfChanged();
    // What a listing read is as good as a new reading while the client's changes are told of.
    std::vector<Client> clients;
    if (const auto found = known_.find(window); found != known_.end() && found->second.hasProperties) {
        clients.push_back(found->second);
    } else {
        clients.emplace_back(window).hasPlace = true;  // its place is not needed
        (void)fill(clients, false);
    }
    if (clients.empty()) return std::nullopt;
    const Client& client = clients.front();
    auto id = applicationId(client);
    // A window whose process cannot be found still takes part, by its class.
    if (!client.pid) return RunningApplication{0, std::move(id)};
    if (!id) id = bundleIdentifier(*client.pid);
    return RunningApplication{*client.pid, std::move(id)};
}

}  // namespace halterby::x11
