#include "platform/x11/X11WindowList.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include <xcb/randr.h>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11WindowRecords.h"

namespace halterby::x11 {

namespace {

// Without events to follow, lookups by process right after a listing answer from it this long.
constexpr std::chrono::seconds kRecentLifetime{1};
// Answers from a kept listing look at the desktop entries' directories at most this often: a
// look is a stat call a directory, and the focus poll asks twice a second while entries change
// only when software is installed. A new listing always looks.
constexpr std::chrono::seconds kEntriesCheckInterval{2};
// Events selected on every client: its properties, and its mapping, size and place.
constexpr std::uint32_t kClientEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

}  // namespace

X11WindowList::X11WindowList(X11Connection& connection, std::vector<std::filesystem::path> applicationDirs,
                             std::chrono::milliseconds listingLifetime)
    : connection_(connection),
      reader_(connection),
      identity_(std::move(applicationDirs)),
      listingLifetime_(listingLifetime) {
    if (reader_.isReady()) follow();
}

X11WindowList::~X11WindowList() = default;

void X11WindowList::follow() {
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
    if (randrFirstEvent_ && !connection_.selectMonitorChanges()) return;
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
                if (reader_.rootAtoms().contains(notify.atom)) listing_.reset();
            } else if (const auto client = known_.find(notify.window);
                       client != known_.end() && reader_.clientAtoms().contains(notify.atom)) {
                client->second.hasProperties = false;
                listing_.reset();
            }
            return;
        }
        case XCB_CREATE_NOTIFY: {
            const auto& create = reinterpret_cast<const xcb_create_notify_event_t&>(event);
            if (create.parent == connection_.root())
                topLevels_[create.window] = {
                    true, {create.x, create.y, create.width, create.height, create.border_width}};
            return;
        }
        case XCB_DESTROY_NOTIFY: {
            // Forgotten: the number may come back as a new window, to be selected on and read.
            const auto& destroy = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            topLevels_.erase(destroy.window);
            framing_.erase(destroy.window);
            if (known_.erase(destroy.window) > 0) listing_.reset();
            return;
        }
        // Menus and tooltips are no clients; they come and go all the time.
        case XCB_CONFIGURE_NOTIFY: {
            const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            // The server tells of monitors set by hand (xrandr --setmonitor) only this way.
            if (configure.window == connection_.root()) origin_.reset();
            // What a window manager sends a client after moving its frame (ICCCM 4.1.5) tells
            // where the client is in root pixels. Where that is the place just read, the frame's
            // own move was told and followed already; some window managers' frames are
            // override-redirect, and then this is all there is to hear.
            const bool isSynthetic = (configure.response_type & 0x80) != 0;
            if (const auto client = known_.find(configure.window);
                isSynthetic && client != known_.end() && client->second.hasPlace &&
                client->second.rootArea == Rect{double(configure.x), double(configure.y),
                                                double(configure.width), double(configure.height)}) {
                return;
            }
            if (configure.override_redirect != 0) break;
            if (configure.event == connection_.root() && configure.window != connection_.root() &&
                followFrame(configure)) {
                listing_.reset();
                placeWatchers_.notify();
                return;
            }
            // A new frame is placed before it is shown: nothing inside it was shown, so nothing
            // kept has moved; its being shown tells of the clients it holds (below). One only
            // restacked has moved nothing either.
            if (const auto top = topLevels_.find(configure.window); configure.event == connection_.root() &&
                                                                    top != topLevels_.end() &&
                                                                    !known_.contains(configure.window)) {
                const TopLevel::Geometry now{configure.x, configure.y, configure.width, configure.height,
                                             configure.border_width};
                const bool isSame = top->second.geometry == now;
                top->second.geometry = now;
                if (top->second.isHidden || isSame) return;
            }
            // Moved inside its frame, resized, or told of a place other than the one kept: how
            // it sits in its frame is read again with its place.
            if (const auto framing = framing_.find(configure.window); framing != framing_.end()) {
                framing->second.isKnown = false;
            }
            placeOf = configure.event;
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            if (map.event == connection_.root() && isHiddenTopLevel(map.window)) {
                topLevels_.at(map.window).isHidden = false;
                // A window shown moves nobody; only the clients inside it come into view, and
                // those were hidden until now. A frame being mapped (a new window, the picker
                // itself) would otherwise have every client's place read again, thousands of
                // them on a busy desktop.
                if (map.override_redirect != 0) return;
                bool any = false;
                for (auto& [window, client] : known_) {
                    if (!client.hasPlace || client.isViewable) continue;
                    client.hasPlace = false;
                    any = true;
                }
                if (!any) return;
                listing_.reset();
                placeWatchers_.notify();
                return;
            }
            if (const auto top = topLevels_.find(map.window);
                map.event == connection_.root() && top != topLevels_.end())
                top->second.isHidden = false;
            if (map.override_redirect == 0) placeOf = map.event;
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& reparent = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            // A client in another frame, or a frame put inside another window.
            std::erase_if(framing_, [&](const auto& entry) {
                return entry.first == reparent.window || entry.second.topLevel == reparent.window;
            });
            if (reparent.event == connection_.root()) {
                // A hidden window taken from the root into a new frame holds nothing shown.
                const bool wasHidden = isHiddenTopLevel(reparent.window);
                topLevels_.erase(reparent.window);
                // One put back on the root is shown only if it says so with a map.
                if (reparent.parent == connection_.root()) {
                    topLevels_[reparent.window] = {true, {reparent.x, reparent.y, 0, 0, 0}};
                    if (!known_.contains(reparent.window)) return;
                }
                if (wasHidden) return;
            }
            if (reparent.override_redirect == 0) placeOf = reparent.event;
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto& unmap = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            if (const auto top = topLevels_.find(unmap.window);
                unmap.event == connection_.root() && top != topLevels_.end())
                top->second.isHidden = true;
            placeOf = unmap.event;
            break;
        }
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
    } else {
        return;
    }
    placeWatchers_.notify();
}

bool X11WindowList::isHiddenTopLevel(xcb_window_t window) const {
    const auto top = topLevels_.find(window);
    return top != topLevels_.end() && top->second.isHidden && !known_.contains(window);
}

bool X11WindowList::followFrame(const xcb_configure_notify_event_t& configure) {
    bool isFrame = false;
    for (auto& [window, framing] : framing_) {
        const auto client = known_.find(window);
        if (framing.topLevel != configure.window || client == known_.end()) continue;
        isFrame = true;
        // A move of the frame moves the client inside by as much; a new size may have moved it
        // within the frame too.
        if (framing.isKnown && client->second.hasPlace && configure.width == framing.width &&
            configure.height == framing.height) {
            client->second.rootArea.x = configure.x + configure.border_width + framing.offset.x;
            client->second.rootArea.y = configure.y + configure.border_width + framing.offset.y;
            framing.isMoved = true;
        } else {
            client->second.hasPlace = false;
            framing.isKnown = false;
        }
    }
    if (!isFrame) return false;
    // Those whose frame is not known may be inside this one too.
    for (auto& [window, client] : known_) {
        if (!framing_.contains(window)) client.hasPlace = false;
    }
    return true;
}

xcb_window_t X11WindowList::topLevelOf(xcb_window_t window) {
    xcb_connection_t* c = connection_.get();
    // Window managers nest a client a level or two deep; deeper than this is no frame.
    for (int depth = 0; depth < 8; ++depth) {
        xcb_generic_error_t* rawError = nullptr;
        const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), &rawError));
        const XcbReply<xcb_generic_error_t> error(rawError);  // gone meanwhile: nothing to log
        if (!tree) return XCB_WINDOW_NONE;
        if (tree->parent == connection_.root()) return window;
        if (tree->parent == XCB_WINDOW_NONE) return XCB_WINDOW_NONE;
        window = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

Registration X11WindowList::watchPlaces(std::function<void()> onChange) {
    return placeWatchers_.add(std::move(onChange));
}

X11Client X11WindowList::known(std::uint32_t window) {
    if (const auto found = known_.find(window); found != known_.end()) return found->second;
    if (isFollowing_) {
        // Selected before the window is read, so a change made after the reading is told of.
        // Checked, and its outcome dropped: a window gone meanwhile answers with an error that
        // must reach neither the event queue nor the log.
        xcb_connection_t* c = connection_.get();
        xcb_discard_reply(
            c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &kClientEvents).sequence);
    }
    return X11Client(window);
}

std::int32_t X11WindowList::ownProcessId() {
    // Asked at every focus poll; the process never changes its id under this list.
    static const auto pid = static_cast<std::int32_t>(::getpid());
    return pid;
}

WindowRecord X11WindowList::record(const X11Client& client, const Reading& reading) {
    WindowRecord record = recordOf(client, reading.origin, reading.currentDesktop);
    record.applicationName = identity_.applicationName(client.owner);
    // Without a process the application can only be told from the window itself.
    if (!client.owner.pid) record.applicationId = identity_.applicationId(client.owner);
    return record;
}

void X11WindowList::describe(Listing& listing) {
    identity_.forgetProcessNames();
    listing.records.clear();
    listing.applications.clear();
    listing.records.reserve(listing.reading.clients.size());
    for (const X11Client& client : listing.reading.clients) {
        listing.records.push_back(record(client, listing.reading));
        if (!client.owner.pid) continue;
        auto& known = listing.applications[*client.owner.pid];
        if (!known) known = identity_.applicationId(client.owner);
    }
    // A process's windows all belong to the application its front-most window with an ID names.
    for (WindowRecord& record : listing.records) {
        if (record.processId) record.applicationId = listing.applications[*record.processId];
    }
}

const X11WindowList::Listing* X11WindowList::listing(std::chrono::steady_clock::duration maxAge,
                                                     bool checkEntries) {
    if (!reader_.isReady()) return nullptr;
    const auto now = std::chrono::steady_clock::now();
    if (listing_ && now - listing_->readAt < maxAge) {
        // New desktop entries change names and IDs, never what X said.
        if (checkEntries && refreshEntries(false)) describe(*listing_);
        return &*listing_;
    }
    refreshEntries(true);
    listing_.reset();
    auto stack = reader_.readStack();
    if (!stack) return nullptr;
    // Without events to follow, nothing read before can be trusted.
    if (!isFollowing_) {
        known_.clear();
        origin_.reset();
    }
    Listing fresh;
    fresh.reading.currentDesktop = stack->currentDesktop;
    fresh.reading.active = stack->active;
    std::vector<X11Client>& clients = fresh.reading.clients;
    clients.reserve(stack->frontToBack.size());
    for (const std::uint32_t window : stack->frontToBack) clients.push_back(known(window));
    if (auto origin = reader_.fill(clients, !origin_)) origin_ = origin;
    fresh.reading.origin = origin_.value_or(Point{});
    fresh.readAt = now;
    describe(fresh);
    if (isFollowing_) {
        // Windows that left the list are forgotten; should they come back, they are read anew.
        known_.clear();
        for (const X11Client& client : clients) known_.emplace(client.window, client);
        std::erase_if(framing_, [&](const auto& entry) { return !known_.contains(entry.first); });
    }
    listing_ = std::move(fresh);
    return &*listing_;
}

std::chrono::steady_clock::duration X11WindowList::keptFor() const {
    return isFollowing_ ? std::chrono::steady_clock::duration(listingLifetime_)
                        : std::chrono::steady_clock::duration::zero();
}

std::optional<std::vector<WindowRecord>> X11WindowList::listWindows() {
    const Listing* current = listing(keptFor(), true);
    if (current == nullptr) return std::nullopt;
    return current->records;
}

std::optional<WindowRecord> X11WindowList::firstWindow(
    const std::function<bool(const WindowRecord&)>& accept) {
    const Listing* current = listing(keptFor(), true);
    if (current == nullptr) return std::nullopt;
    const auto found = std::find_if(current->records.begin(), current->records.end(), accept);
    if (found == current->records.end()) return std::nullopt;
    return *found;
}

std::optional<WindowRecord> X11WindowList::readWindow(std::uint32_t id) {
    if (!reader_.isReady() || id == XCB_WINDOW_NONE) return std::nullopt;
    // Read afresh, its place above all: it is what the lock is drawn from.
    identity_.refreshIfChanged();
    identity_.forgetProcessNames();
    Reading reading;
    reading.clients = {X11Client(id)};
    reading.origin = reader_.fill(reading.clients, true).value_or(Point{});
    if (reading.clients.empty()) return std::nullopt;
    const X11Client& client = reading.clients.front();
    WindowRecord found = record(client, reading);
    if (const auto pid = client.owner.pid) {
        // The process's application as the kept listing knows it: reading the whole list for it
        // would cost more than reading the window.
        const bool isListed = listing_ && listing_->applications.contains(*pid);
        found.applicationId =
            isListed ? listing_->applications.at(*pid) : identity_.applicationId(client.owner);
    }
    return found;
}

std::optional<Rect> X11WindowList::readPlace(std::uint32_t id) {
    if (!reader_.isReady() || id == XCB_WINDOW_NONE) return std::nullopt;
    const auto kept = known_.find(id);
    const auto framed = framing_.find(id);
    // A dragged window: where its frame's moves, as the server told them, took it.
    if (isFollowing_ && origin_ && kept != known_.end() && framed != framing_.end() &&
        framed->second.isMoved && kept->second.hasPlace && kept->second.hasProperties) {
        const Rect area = visibleArea(kept->second);
        return Rect{area.x - origin_->x, area.y - origin_->y, area.width, area.height};
    }
    std::vector<X11Client> clients{known(id)};
    clients.front().hasPlace = false;
    if (!isFollowing_) clients.front().hasProperties = false;
    // How it sits in its frame is asked with its place, in the same round trip; finding the
    // frame costs a round trip or two, once a client.
    xcb_connection_t* c = connection_.get();
    Framing* framing = nullptr;
    std::optional<xcb_translate_coordinates_cookie_t> offsetCookie;
    std::optional<xcb_get_geometry_cookie_t> sizeCookie;
    if (isFollowing_ && kept != known_.end()) {
        framing = &framing_[id];
        framing->isMoved = false;
        if (framing->topLevel == XCB_WINDOW_NONE) framing->topLevel = topLevelOf(id);
        if (framing->topLevel != XCB_WINDOW_NONE && !framing->isKnown) {
            offsetCookie = xcb_translate_coordinates(c, id, framing->topLevel, 0, 0);
            sizeCookie = xcb_get_geometry(c, framing->topLevel);
        }
    }
    const bool withOrigin = !isFollowing_ || !origin_;
    const auto origin = reader_.fill(clients, withOrigin);
    if (offsetCookie && sizeCookie) {
        xcb_generic_error_t* offsetError = nullptr;
        xcb_generic_error_t* sizeError = nullptr;
        const XcbReply<xcb_translate_coordinates_reply_t> offset(
            xcb_translate_coordinates_reply(c, *offsetCookie, &offsetError));
        const XcbReply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(c, *sizeCookie, &sizeError));
        // A window gone meanwhile answers with errors, for no one to see.
        const XcbReply<xcb_generic_error_t> errors[] = {XcbReply<xcb_generic_error_t>(offsetError),
                                                        XcbReply<xcb_generic_error_t>(sizeError)};
        if (offset && size && !clients.empty()) {
            framing->offset = {double(offset->dst_x), double(offset->dst_y)};
            framing->width = size->width;
            framing->height = size->height;
            framing->isKnown = true;
        }
    }
    if (clients.empty()) return std::nullopt;
    if (withOrigin && isFollowing_) origin_ = origin;
    const Point at = withOrigin ? origin.value_or(Point{}) : *origin_;
    if (kept != known_.end()) kept->second = clients.front();
    const Rect area = visibleArea(clients.front());
    return Rect{area.x - at.x, area.y - at.y, area.width, area.height};
}

std::optional<std::string> X11WindowList::applicationOfProcess(std::int32_t pid) {
    const Listing* current = listing(isFollowing_ ? std::chrono::steady_clock::duration(listingLifetime_)
                                                  : std::chrono::steady_clock::duration(kRecentLifetime),
                                     false);
    if (current == nullptr) return std::nullopt;
    const auto found = current->applications.find(pid);
    return found != current->applications.end() ? found->second : std::nullopt;
}

std::optional<std::uint32_t> X11WindowList::activeWindow() {
    if (!reader_.isReady()) return std::nullopt;
    if (isFollowing_) {
        // Read with the stacking, so the front window and the front application always agree.
        const Listing* current = listing(listingLifetime_, false);
        return current != nullptr ? current->reading.active : std::nullopt;
    }
    return reader_.readActiveWindow();
}

std::optional<std::uint32_t> X11WindowList::readActiveWindow() {
    if (!reader_.isReady()) return std::nullopt;
    return reader_.readActiveWindow();
}

bool X11WindowList::refreshEntries(bool always) {
    const auto now = std::chrono::steady_clock::now();
    if (!always && now - entriesCheckedAt_ < kEntriesCheckInterval) return false;
    entriesCheckedAt_ = now;
    return identity_.refreshIfChanged();
}

std::optional<RunningApplication> X11WindowList::applicationOf(std::uint32_t window) {
    (void)refreshEntries(false);
    // What a listing read is as good as a new reading while the client's changes are told of.
    std::vector<X11Client> clients;
    if (const auto found = known_.find(window); found != known_.end() && found->second.hasProperties) {
        clients.push_back(found->second);
    } else {
        clients.emplace_back(window).hasPlace = true;  // its place is not needed
        (void)reader_.fill(clients, false);
    }
    if (clients.empty()) return std::nullopt;
    const WindowOwner& owner = clients.front().owner;
    auto id = identity_.applicationId(owner);
    // A window whose process cannot be found still takes part, by its class.
    if (!owner.pid) return RunningApplication{0, std::move(id)};
    if (!id) id = applicationOfProcess(*owner.pid);
    return RunningApplication{*owner.pid, std::move(id)};
}

}  // namespace halterby::x11
