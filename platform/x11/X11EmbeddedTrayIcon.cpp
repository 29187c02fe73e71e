/*
 * Finds the system tray, makes a window for it, draws the picture there and turns the window's
 * events into callbacks. Two states run side by side: shown_ is what the caller wants, docked_ is
 * what the tray has granted, and only a ReparentNotify sets docked_ to true. show() or a tray's
 * arrival leads to dock(); the tray then takes the window under one of its own, and the Expose
 * events that follow make draw() put the picture there. dock() relies on the tray_ that findTray()
 * stored, and starts by taking down any earlier window.
 */
#include "platform/x11/X11EmbeddedTrayIcon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <xcb/xcb_icccm.h>

#include "platform/x11/X11Connection.h"

namespace halterby::x11 {

namespace {

constexpr std::uint32_t kRequestDock = 0;   // SYSTEM_TRAY_REQUEST_DOCK
constexpr std::uint32_t kXEmbedMapped = 1;  // XEMBED_MAPPED in _XEMBED_INFO's flags
constexpr int kDefaultSize = 22;

/// The number of `connection`'s screen, for the tray selection's name.
int screenNumber(const X11Connection& connection) {
    int number = 0;
    // The setup lists the screens in order of their number, so counting up to the one with our
    // root gives it. Without a match the number is 0.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection.get())); it.rem > 0;
         xcb_screen_next(&it), ++number) {
        if (it.data->root == connection.root()) return number;
    }
    return 0;
}

/// The depth of `visual` on the screen; 0 when the screen has no such visual.
std::uint8_t depthOf(const xcb_screen_t& screen, xcb_visualid_t visual) {
    // The server lists visuals beneath the depth they belong to, so both levels are walked to get
    // from a visual back to its depth.
    for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem > 0; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == visual) return d.data->depth;
        }
    }
    return 0;
}

/// The icon's size before a tray gives it one: 22 pixels at 96 dots per inch, more for a
/// screen set to more (Xft.dpi in the root's resources), as Qt's own tray icon has it.
int defaultSize(X11Connection& connection) {
    xcb_connection_t* c = connection.get();
    // The length counts 32-bit units, so up to 256 KiB of resources are read.
    const auto cookie =
        xcb_get_property(c, 0, connection.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 65536);
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply) return kDefaultSize;
    // The property's value need not end in a zero byte. The copy does, which strtod() below relies
    // on.
    const std::string resources(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    const auto at = resources.find("Xft.dpi:");
    if (at == std::string::npos) return kDefaultSize;
    // The 8 skips "Xft.dpi:" itself, and strtod() skips the blanks after it. Text that is no
    // number gives 0, which the range check turns into the default size.
    const double dpi = std::strtod(resources.c_str() + at + 8, nullptr);
    // Written as a negation so that NaN, which fails every comparison, is turned down too.
    if (!(dpi >= 96.0 && dpi <= 960.0)) return kDefaultSize;
    // For example, 144 dots per inch give 22 * 144 / 96 = 33 pixels, and the upper limit of 960
    // gives 220.
    return static_cast<int>(std::lround(kDefaultSize * dpi / 96.0));
}

/// `picture` centred on `width` × `height` pixels that are `under` (or transparent).
std::vector<std::uint32_t> composed(const Image& picture, int width, int height,
                                    const std::uint32_t* under = nullptr) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // `under` has to hold width * height pixels, row by row without padding.
    if (under != nullptr) std::copy(under, under + out.size(), out.begin());
    // A picture larger than the target gets a negative offset and is cropped on both sides: 32
    // pixels across in a width of 22 give left = -5, so columns 5 to 26 are kept.
    const int left = (width - picture.width) / 2;
    const int top = (height - picture.height) / 2;
    for (int y = 0; y < picture.height; ++y) {
        const int ty = top + y;
        if (ty < 0 || ty >= height) continue;
        for (int x = 0; x < picture.width; ++x) {
            const int tx = left + x;
            if (tx < 0 || tx >= width) continue;
            const std::uint32_t src = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
            std::uint32_t& dst = out[static_cast<std::size_t>(ty * width + tx)];
            if (under == nullptr) {
                dst = src;
                continue;
            }
            // Premultiplied "over" onto an opaque background.
            const std::uint32_t keep = 255 - (src >> 24);
            std::uint32_t blended = 0xFF000000U;
            for (const int shift : {16, 8, 0}) {
                const std::uint32_t s = (src >> shift) & 0xFF;
                const std::uint32_t d = (dst >> shift) & 0xFF;
                // Adding 127 before the division rounds to the nearest value. With alpha 128, s =
                // 100 and d = 200, keep is 127 and the result is 100 + 25527 / 255 = 200. The
                // minimum stops a colour value above its alpha from spilling into the next
                // channel.
                blended |= std::min<std::uint32_t>(255, s + (d * keep + 127) / 255) << shift;
            }
            dst = blended;
        }
    }
    return out;
}

}  // namespace

std::unique_ptr<X11EmbeddedTrayIcon> X11EmbeddedTrayIcon::open(const std::string& display,
                                                               const LogChannel& log) {
    auto connection = X11Connection::open(display, log);
    if (!connection) return nullptr;
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<X11EmbeddedTrayIcon>(new X11EmbeddedTrayIcon(std::move(connection), log));
}

X11EmbeddedTrayIcon::X11EmbeddedTrayIcon(std::unique_ptr<X11Connection> connection, const LogChannel& log)
    : connection_(std::move(connection)), log_(log) {
    width_ = height_ = defaultSize(*connection_);
    selection_ = connection_->atom("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber(*connection_)));
    manager_ = connection_->atom("MANAGER");
    opcode_ = connection_->atom("_NET_SYSTEM_TRAY_OPCODE");
    trayVisual_ = connection_->atom("_NET_SYSTEM_TRAY_VISUAL");
    xembedInfo_ = connection_->atom("_XEMBED_INFO");
    // A tray's windows vanish when it likes: a request on one that just went is no fault.
    connection_->onRequestError = [](const xcb_generic_error_t& error) {
        return error.error_code == XCB_WINDOW || error.error_code == XCB_MATCH ||
               error.error_code == XCB_DRAWABLE;
    };
    connection_->addHandler([this](const xcb_generic_event_t& event) { handleEvent(event); });
    // MANAGER messages go to the root with StructureNotify.
    connection_->selectRootEvents(XCB_EVENT_MASK_STRUCTURE_NOTIFY, "follow system trays");
    findTray();
}

X11EmbeddedTrayIcon::~X11EmbeddedTrayIcon() {
    *alive_ = false;
    destroyWindow();
    connection_->flush();
}

bool X11EmbeddedTrayIcon::isTrayPresent() {
    return tray_ != XCB_WINDOW_NONE;
}

Size X11EmbeddedTrayIcon::pixelSize() {
    return {static_cast<double>(width_), static_cast<double>(height_)};
}

// Without a tray the wish and the picture are kept, and handleEvent() docks once a tray arrives.
// On an icon already shown only the picture changes; draw() does nothing until the window is
// docked, and the Expose after docking then uses the latest picture.
void X11EmbeddedTrayIcon::show(const Image& picture) {
    picture_ = picture;
    if (shown_) {
        draw();
        connection_->flush();
        return;
    }
    shown_ = true;
    dock();
    connection_->flush();
}

void X11EmbeddedTrayIcon::hide() {
    if (!shown_) return;
    shown_ = false;
    // Read before destroyWindow() clears docked_. An icon that was waiting for a tray goes without
    // a callback, since nothing changed for the observer.
    const bool wasDocked = docked_;
    destroyWindow();
    connection_->flush();
    if (wasDocked && events_.trayChanged) events_.trayChanged();
}

Registration X11EmbeddedTrayIcon::observe(Events events) {
    // One set of callbacks is held, so a new call replaces the one before.
    events_ = std::move(events);
    // The weak pointer covers an icon already gone, and the flag one whose destructor is still
    // running.
    return Registration([this, alive = std::weak_ptr<bool>(alive_)] {
        if (const auto living = alive.lock(); living && *living) events_ = {};
    });
}

void X11EmbeddedTrayIcon::findTray() {
    xcb_connection_t* c = connection_->get();
    const XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr));
    // A failed query counts as no tray.
    const xcb_window_t found = owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
    if (found == tray_) return;
    tray_ = found;
    if (tray_ != XCB_WINDOW_NONE) {
        // Its DestroyNotify says when the tray goes.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Event masks are kept per client, so this leaves the tray's own selection on its window
        // as it is.
        xcb_change_window_attributes(c, tray_, XCB_CW_EVENT_MASK, &mask);
    }
}

// Makes a new window and asks the tray to take it, but does not wait for an answer: docked_ stays
// false until handleEvent() sees the window reparented. The window is not mapped here either; the
// flag in _XEMBED_INFO leaves that to the tray. The callers see to flushing and callbacks.
void X11EmbeddedTrayIcon::dock() {
    destroyWindow();
    if (!shown_ || tray_ == XCB_WINDOW_NONE) return;
    xcb_connection_t* c = connection_->get();
    const xcb_screen_t& screen = connection_->screen();

    // The root's visual is the fallback, kept when the tray names no visual, one the screen lacks
    // (depthOf() gives 0) or one that is not 32 bits deep.
    xcb_visualid_t visual = screen.root_visual;
    depth_ = screen.root_depth;
    const auto cookie = xcb_get_property(c, 0, tray_, trayVisual_, XCB_ATOM_VISUALID, 0, 1);
    if (const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
        reply && xcb_get_property_value_length(reply.get()) >= 4) {
        const auto asked = *static_cast<const xcb_visualid_t*>(xcb_get_property_value(reply.get()));
        if (depthOf(screen, asked) == 32) {
            visual = asked;
            depth_ = 32;
        }
    }

    window_ = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                 XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
    if (depth_ == 32) {
        // A window whose visual and depth differ from its parent's cannot inherit the parent's
        // colormap or border. Without a colormap and a border pixel of its own, the server would
        // refuse it with BadMatch.
        colormap_ = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap_, screen.root, visual);
        // Value order follows the bits: back pixel, border pixel, override-redirect, event
        // mask, colormap.
        const std::uint32_t values[] = {0, 0, 1, events, colormap_};
        xcb_create_window(c, 32, window_, screen.root, 0, 0, static_cast<std::uint16_t>(width_),
                          static_cast<std::uint16_t>(height_), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                              XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                          values);
    } else {
        // In the order of the mask's bits: back pixmap, override-redirect, event mask. A
        // parent-relative background needs the parent's depth, hence the copied depth and visual
        // below.
        const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1, events};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen.root, 0, 0,
                          static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    }
    // Made on the window so that it has the window's depth, which xcb_put_image() in draw()
    // requires.
    gc_ = xcb_generate_id(c);
    xcb_create_gc(c, gc_, window_, 0, nullptr);

    // WM_CLASS is two strings, instance and class, each ended by a zero byte. That is why sizeof
    // is passed whole here, while the name below drops its final zero.
    static constexpr char wmClass[] = "halterby\0Halterby";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    static constexpr char name[] = "Halterby";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof name - 1, name);
    // Trays size their place for the icon from its smallest size.
    xcb_size_hints_t hints{};
    xcb_icccm_size_hints_set_min_size(&hints, width_, height_);
    xcb_icccm_size_hints_set_base_size(&hints, width_, height_);
    xcb_icccm_set_wm_normal_hints(c, window_, &hints);
    // The protocol version, 0, and then the flags. XEMBED_MAPPED tells the tray that the icon
    // wants to be visible.
    const std::uint32_t info[] = {0, kXEmbedMapped};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, xembedInfo_, xembedInfo_, 32, 2, info);

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = tray_;
    message.type = opcode_;
    // The protocol fixes the order of these words: the time, the request, and then the window to
    // dock.
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = kRequestDock;
    message.data.data32[2] = window_;
    // With an empty event mask the server delivers the message to the client that created the
    // tray's window.
    xcb_send_event(c, 0, tray_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    log_.info("Tray icon: asked the system tray to hold Halterby's own icon");
}

// Can be called at any time, since ids that are not set are skipped and all are reset afterwards.
// It clears docked_ without telling the observer: a caller that needs the old value saves it
// first, as hide() does, and calls trayChanged itself.
void X11EmbeddedTrayIcon::destroyWindow() {
    xcb_connection_t* c = connection_->get();
    if (gc_ != XCB_NONE) xcb_free_gc(c, gc_);
    if (window_ != XCB_WINDOW_NONE) xcb_destroy_window(c, window_);
    if (colormap_ != XCB_NONE) xcb_free_colormap(c, colormap_);
    gc_ = XCB_NONE;
    window_ = XCB_WINDOW_NONE;
    colormap_ = XCB_NONE;
    docked_ = false;
    pressed_ = 0;
}

void X11EmbeddedTrayIcon::draw() {
    // Outside a tray there is no tray background to blend over. The Expose that follows docking
    // brings the picture in later.
    if (window_ == XCB_WINDOW_NONE || !docked_) return;
    xcb_connection_t* c = connection_->get();
    const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    std::vector<std::uint32_t> pixels;
    if (depth_ == 32) {
        pixels = composed(picture_, width_, height_);
    } else {
        // What the tray draws behind the icon, laid down by clearing to the parent's background
        // and read back to blend the picture over.
        xcb_clear_area(c, 0, window_, 0, 0, 0, 0);
        const auto cookie =
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0, static_cast<std::uint16_t>(width_),
                          static_cast<std::uint16_t>(height_), ~0U);
        const XcbReply<xcb_get_image_reply_t> under(xcb_get_image_reply(c, cookie, nullptr));
        // The blending works on four bytes a pixel, so 22 × 22 pixels must come as 1936 bytes. A
        // 16-bit screen sends 968, and then, as after a failed read, the window keeps its bare
        // background.
        if (!under || static_cast<std::size_t>(xcb_get_image_data_length(under.get())) != count * 4) return;
        std::vector<std::uint32_t> background(count);
        std::memcpy(background.data(), xcb_get_image_data(under.get()), count * 4);
        pixels = composed(picture_, width_, height_, background.data());
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<std::uint16_t>(width_),
                  static_cast<std::uint16_t>(height_), 0, 0, 0, depth_, static_cast<std::uint32_t>(count * 4),
                  reinterpret_cast<const std::uint8_t*>(pixels.data()));
}

// Events of a window already destroyed may still be waiting in the queue. They carry the old id,
// so the comparisons with window_ below drop them.
void X11EmbeddedTrayIcon::handleEvent(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7F) {
        case XCB_CLIENT_MESSAGE: {
            const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
            // Managers of other kinds announce themselves in the same way; the second data word
            // names the selection that was taken.
            if (message.type != manager_ || message.data.data32[1] != selection_) return;
            // A tray started: dock in it.
            findTray();
            // dock() also takes the window out of an earlier tray. The callback below therefore
            // comes while docked_ is still false, and another follows once the new tray has taken
            // the window.
            if (shown_) dock();
            if (events_.trayChanged) events_.trayChanged();
            return;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            // The end of our own window is reported here too, as its mask includes
            // StructureNotify; only the tray's matters.
            if (destroyed.window != tray_ || tray_ == XCB_WINDOW_NONE) return;
            tray_ = XCB_WINDOW_NONE;
            // The server handed our window back to the root; take it down until a tray comes.
            destroyWindow();
            findTray();  // another tray may have taken over at once
            if (shown_) dock();
            if (events_.trayChanged) events_.trayChanged();
            return;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& reparent = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            if (reparent.window != window_ || window_ == XCB_WINDOW_NONE) return;
            // A parent other than the root means that a tray has taken the window.
            const bool docked = reparent.parent != connection_->root();
            if (!docked) {
                // Out of a tray that is going; its DestroyNotify follows.
                xcb_unmap_window(connection_->get(), window_);
            }
            // A tray may move the window between parents of its own, which changes nothing for the
            // observer.
            if (docked != docked_) {
                docked_ = docked;
                if (events_.trayChanged) events_.trayChanged();
            }
            return;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            if (configure.window != window_ || window_ == XCB_WINDOW_NONE) return;
            // A ConfigureNotify also comes for a mere move, which needs no new picture size.
            if (configure.width == width_ && configure.height == height_) return;
            width_ = std::max<int>(1, configure.width);
            height_ = std::max<int>(1, configure.height);
            // Nothing is drawn here. Until show() brings another picture, draw() centres the old
            // one: 22 pixels in a new width of 24 start at column 1.
            if (events_.resized) events_.resized();
            return;
        }
        case XCB_EXPOSE: {
            const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(event);
            // The count tells how many more Expose events follow for the window. As draw()
            // repaints everything, once at the last of them is enough.
            if (expose.window == window_ && expose.count == 0) draw();
            return;
        }
        case XCB_ENTER_NOTIFY:
        case XCB_LEAVE_NOTIFY: {
            // Enter and leave events share one layout, so the same cast serves both.
            const auto& crossing = reinterpret_cast<const xcb_enter_notify_event_t&>(event);
            // A press's grab moves the pointer in and out of the window without it moving.
            if (crossing.event != window_ || crossing.mode != XCB_NOTIFY_MODE_NORMAL) return;
            if (events_.hovered) events_.hovered((event.response_type & 0x7F) == XCB_ENTER_NOTIFY);
            return;
        }
        case XCB_BUTTON_PRESS: {
            const auto& press = reinterpret_cast<const xcb_button_press_event_t&>(event);
            // The latest press counts: after pressing 1 and then 3, releasing 1 does nothing and
            // releasing 3 is a click of button 3. Wheel turns pass through here as well, since X
            // reports them as buttons 4 to 7.
            if (press.event == window_) pressed_ = press.detail;
            return;
        }
        case XCB_BUTTON_RELEASE: {
            // On release, once the press's implicit grab has ended, so that a menu opened in
            // answer can grab the pointer.
            const auto& release = reinterpret_cast<const xcb_button_release_event_t&>(event);
            if (release.event != window_ || release.detail != pressed_) return;
            pressed_ = 0;
            // The press's grab sends the release here even when the pointer has left the window,
            // so dragging off the icon cancels the click. In a width of 22, x = 21 is still inside
            // and x = 22 is not.
            const bool inside = release.event_x >= 0 && release.event_y >= 0 && release.event_x < width_ &&
                                release.event_y < height_;
            if (inside && events_.clicked) events_.clicked(release.detail);
            return;
        }
        default: return;
    }
}

}  // namespace halterby::x11
