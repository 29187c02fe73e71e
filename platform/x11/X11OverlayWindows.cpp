#include "platform/x11/X11OverlayWindows.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>
#include <vector>

#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Monitors.h"
#include "platform/x11/X11Screens.h"

namespace halterby::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// Two programs that each keep their windows on top would raise theirs over each other's for
// ever; past this many rounds in a second, ours give way until the second is over.
constexpr int kMostRaisesPerSecond = 10;
// Without a compositor the dim window covers every n-th row: 2 for the darkest setting, up to
// this for the lightest.
constexpr int kSparsestRows = 6;

void raiseWindow(xcb_connection_t* c, xcb_window_t window);

// X positions are signed 16-bit numbers. Clamping comes before the cast because casting a double
// that is out of range is undefined behaviour.
std::int16_t clampCoordinate(double value) {
    return static_cast<std::int16_t>(std::clamp(std::round(value), -32768.0, 32767.0));
}

// X sizes are unsigned 16-bit numbers and zero is an error, so 0.3 or a negative length becomes 1.
std::uint16_t clampLength(double value) {
    return static_cast<std::uint16_t>(std::clamp(std::round(value), 1.0, 65535.0));
}

// A global-space rectangle in root pixels, at least one pixel each way (X has no empty window).
xcb_rectangle_t onRoot(const Rect& global, Point origin) {
    // Global (0, 0) is the primary monitor's corner, so adding that corner's root position
    // converts: with the primary at root x 1920, global x -100 lands at root x 1820.
    return {clampCoordinate(global.x + origin.x), clampCoordinate(global.y + origin.y),
            clampLength(global.width), clampLength(global.height)};
}

// The root visual's pixel for an sRGB colour (TrueColor and DirectColor; black otherwise).
std::uint32_t pixelOf(const xcb_screen_t& screen, const OverlayColor& color) {
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem != 0;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0;
             xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t& v = *visuals.data;
            // The drawn windows copy their visual from the root, so its masks are the ones that
            // say how their pixels are laid out.
            if (v.visual_id != screen.root_visual) continue;
            const auto channel = [](std::uint32_t mask, double value) -> std::uint32_t {
                if (mask == 0) return 0;
                // The mask's lowest set bit gives the shift and the bits above it the highest
                // level. For mask 0xF800 the shift is 11 and the highest level 31, so 0.5 rounds
                // to level 16 and gives 0x8000. The zero test above keeps the loop from running
                // for ever.
                int shift = 0;
                while (((mask >> shift) & 1U) == 0) ++shift;
                const std::uint32_t most = mask >> shift;
                const auto level =
                    static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, 1.0) * most));
                return (level << shift) & mask;
            };
            return channel(v.red_mask, color.red) | channel(v.green_mask, color.green) |
                   channel(v.blue_mask, color.blue);
        }
    }
    return screen.black_pixel;
}

// `outer` less `hole`, as up to four bands (above, below, left, right), in `outer`'s
// coordinates; empty bands are left out.
std::vector<xcb_rectangle_t> around(const xcb_rectangle_t& outer, Rect hole) {
    const double ox = outer.x;
    const double oy = outer.y;
    const double ow = outer.width;
    const double oh = outer.height;
    // Clamping cuts the hole to `outer`, and x0 and y0 as lower bounds turn a negative size into
    // an empty hole. A hole that is empty or wholly outside leaves bands that together cover all
    // of `outer`.
    const double x0 = std::clamp(std::round(hole.x), ox, ox + ow);
    const double y0 = std::clamp(std::round(hole.y), oy, oy + oh);
    const double x1 = std::clamp(std::round(hole.x + hole.width), x0, ox + ow);
    const double y1 = std::clamp(std::round(hole.y + hole.height), y0, oy + oh);
    std::vector<xcb_rectangle_t> bands;
    const auto add = [&bands, &outer](double x, double y, double w, double h) {
        if (w >= 1 && h >= 1) {
            bands.push_back({static_cast<std::int16_t>(x - outer.x), static_cast<std::int16_t>(y - outer.y),
                             static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)});
        }
    };
    // The bands above and below take the full width and the side bands just the hole's height, so
    // none overlap. For a 100x50 outer at (0, 0) and a 20x20 hole at (10, 10): 100x10 at (0, 0),
    // 100x20 at (0, 30), 10x20 at (0, 10) and 70x20 at (30, 10).
    add(ox, oy, ow, y0 - oy);
    add(ox, y1, ow, oy + oh - y1);
    add(ox, y0, x0 - ox, y1 - y0);
    add(x1, y0, ox + ow - x1, y1 - y0);
    return bands;
}

}  // namespace

// Something made here: dim windows go lowest, shields highest.
class OverlayBase {
public:
    enum class Rank { dim, border, shield };
    virtual ~OverlayBase() = default;
    [[nodiscard]] virtual Rank rank() const = 0;
    // An overlay may consist of several X windows, as the border does, so ownership is asked of
    // the overlay rather than compared with one id.
    [[nodiscard]] virtual bool owns(xcb_window_t window) const = 0;
    [[nodiscard]] virtual bool isShown() const = 0;
    // Implementations queue the request without flushing; raiseAll flushes once after the last
    // one.
    virtual void raise() = 0;
    /// Draws again after the compositing manager came or went.
    virtual void refresh() {}
};

// The screens as last read, read again once the server tells of a change to the monitors:
// overlays that follow a dragged window place themselves many times a second.
class KeptScreens final : public ScreenSource {
public:
    explicit KeptScreens(X11Connection& connection) : screens_(connection), monitors_(connection) {}

    [[nodiscard]] std::vector<ScreenInfo> screens() const override {
        if (!kept_) kept_ = screens_.screens();
        return *kept_;
    }
    [[nodiscard]] std::optional<ScreenInfo> mainScreen() const override {
        const auto all = screens();
        if (all.empty()) return std::nullopt;
        return all.front();
    }
    [[nodiscard]] Point origin() const {
        if (!origin_) origin_ = globalOrigin(monitors_.read());
        return *origin_;
    }
    void forget() {
        kept_.reset();
        origin_.reset();
    }

private:
    X11Screens screens_;
    X11Monitors monitors_;
    mutable std::optional<std::vector<ScreenInfo>> kept_;
    mutable std::optional<Point> origin_;
};

struct X11OverlayWindows::Shared : std::enable_shared_from_this<X11OverlayWindows::Shared> {
    Shared(X11Connection& c, const LogChannel& channel) : connection(c), log(channel), screens(c) {}

    X11Connection& connection;
    LogChannel log;
    KeptScreens screens;
    std::optional<std::uint8_t> randrFirstEvent;
    xcb_atom_t opacityAtom = XCB_ATOM_NONE;
    xcb_atom_t compositorAtom = XCB_ATOM_NONE;
    xcb_window_t watcher = XCB_WINDOW_NONE;
    std::optional<std::uint8_t> xfixesFirstEvent;
    bool isComposited = false;
    bool hasToldAlpha = false;
    bool hasToldRows = false;
    bool hasToldGivingWay = false;
    bool needsRaise = false;
    Clock::time_point raiseSecond{};
    int raisesThisSecond = 0;
    std::vector<OverlayBase*> live;
    // The desktop's notification bubbles shown now: they stay above the overlays, so that what
    // they say can be read (under the dimming without a compositor it could not).
    std::vector<xcb_window_t> notifications;
    // Windows mapped whose window type is still being asked for.
    std::vector<xcb_window_t> asked;
    xcb_atom_t windowTypeAtom = XCB_ATOM_NONE;
    xcb_atom_t notificationTypeAtom = XCB_ATOM_NONE;

    [[nodiscard]] xcb_connection_t* c() const { return connection.get(); }
    [[nodiscard]] bool isUsable() const { return !connection.isLost(); }

    [[nodiscard]] Point origin() const { return screens.origin(); }

    // Makes an unmapped 1x1 window at the root's corner; place gives it its real frame and show
    // maps it. Override-redirect keeps the window manager from handling it.
    [[nodiscard]] xcb_window_t createWindow(bool inputOnly, std::uint32_t backgroundPixel) {
        const xcb_window_t window = xcb_generate_id(c());
        // An InputOnly window must have depth 0 and may have no background, so `backgroundPixel`
        // is ignored here. Its input shape stays whole, which is what lets it catch clicks.
        if (inputOnly) {
            const std::uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
            xcb_create_window(c(), 0, window, connection.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                              XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        } else {
            // X matches values to mask bits from the lowest bit up, so the background pixel must
            // come before override-redirect whatever order the mask is written in.
            const std::uint32_t values[] = {backgroundPixel, 1};
            xcb_create_window(c(), XCB_COPY_FROM_PARENT, window, connection.root(), 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                              XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            // Clicks on what is drawn go to the windows beneath.
            xcb_shape_rectangles(c(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                                 window, 0, 0, 0, nullptr);
        }
        const std::string_view name = "Halterby overlay";
        xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(name.size()), name.data());
        return window;
    }

    void setOpacity(xcb_window_t window, std::optional<double> opacity) {
        if (opacityAtom == XCB_ATOM_NONE) return;
        // A window without the property counts as opaque, so full opacity and "no opacity" both
        // remove it.
        if (!opacity || *opacity >= 1.0) {
            xcb_delete_property(c(), window, opacityAtom);
            return;
        }
        // The property scales 0 to 1 over the full 32-bit range: 0.5 becomes 0x7FFFFFFF.
        const auto value = static_cast<std::uint32_t>(std::clamp(*opacity, 0.0, 1.0) * 0xFFFFFFFFU);
        xcb_change_property(c(), XCB_PROP_MODE_REPLACE, window, opacityAtom, XCB_ATOM_CARDINAL, 32, 1,
                            &value);
    }

    void raiseAll() {
        const Clock::time_point now = Clock::now();
        if (now - raiseSecond >= std::chrono::seconds(1)) {
            raiseSecond = now;
            raisesThisSecond = 0;
        }
        if (++raisesThisSecond > kMostRaisesPerSecond) {
            if (!hasToldGivingWay) {
                hasToldGivingWay = true;
                log.info("Another program keeps raising its windows over the overlays; giving way for now");
            }
            return;
        }
        for (const auto rank :
             {OverlayBase::Rank::dim, OverlayBase::Rank::border, OverlayBase::Rank::shield}) {
            for (OverlayBase* overlay : live) {
                if (overlay->rank() == rank && overlay->isShown()) overlay->raise();
            }
        }
        for (const xcb_window_t bubble : notifications) raiseWindow(c(), bubble);
        connection.flush();
    }

    /// Asks whether a newly mapped window is a notification bubble
    /// (_NET_WM_WINDOW_TYPE_NOTIFICATION) without waiting for the answer: while the window
    /// manager takes on a new window with thousands open, the server can take tens of
    /// milliseconds to answer. A bubble is raised over the overlays once the answer came.
    void askWhetherNotification(xcb_window_t window) {
        if (windowTypeAtom == XCB_ATOM_NONE || notificationTypeAtom == XCB_ATOM_NONE) return;
        if (std::find(asked.begin(), asked.end(), window) != asked.end()) return;
        asked.push_back(window);
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(c(), 0, window, windowTypeAtom, XCB_ATOM_ATOM, 0, 16);
        connection.whenReplied(cookie.sequence, [self = weak_from_this(), window](
                                                    XcbReply<void> reply, XcbReply<xcb_generic_error_t>) {
            if (const auto shared = self.lock())
                shared->answered(window, static_cast<const xcb_get_property_reply_t*>(reply.get()));
        });
    }

    void answered(xcb_window_t window, const xcb_get_property_reply_t* reply) {
        const auto found = std::find(asked.begin(), asked.end(), window);
        // Unmapped or destroyed since it was asked about: nothing to keep above the overlays.
        if (found == asked.end()) return;
        asked.erase(found);
        if (reply == nullptr || reply->format != 32 || isNotificationShown(window)) return;
        const auto* types = static_cast<const xcb_atom_t*>(
            xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(reply)));
        const int count = xcb_get_property_value_length(reply) / 4;
        if (std::find(types, types + count, notificationTypeAtom) == types + count) return;
        notifications.push_back(window);
        // The overlays were raised over it when it was mapped; it goes back on top of them.
        if (isUsable()) raiseWindow(c(), window);
    }

    [[nodiscard]] bool isNotificationShown(xcb_window_t window) const {
        return std::find(notifications.begin(), notifications.end(), window) != notifications.end();
    }

    // Our own maps and raises are reported on the root as well; without this test a raise would
    // ask for the next one.
    [[nodiscard]] bool isOurs(xcb_window_t window) const {
        return window == watcher || std::any_of(live.begin(), live.end(),
                                                [window](const OverlayBase* o) { return o->owns(window); });
    }

    void handleEvent(const xcb_generic_event_t& event) {
        const std::uint8_t type = event.response_type & 0x7F;
        if (type == XCB_MAP_NOTIFY) {
            const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            if (map.event == connection.root() && !isOurs(map.window)) {
                needsRaise = true;
                if (!isNotificationShown(map.window)) askWhetherNotification(map.window);
            }
        } else if (type == XCB_UNMAP_NOTIFY) {
            const auto& unmap = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            std::erase(notifications, unmap.window);
            std::erase(asked, unmap.window);
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto& destroy = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            std::erase(notifications, destroy.window);
            std::erase(asked, destroy.window);
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            // A window that now lies right above one of ours was restacked over it; a window
            // that only moved keeps its place in the stack and is left alone.
            const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            // Monitors set by hand (xrandr --setmonitor) are told only as the root's own change.
            if (configure.window == connection.root()) monitorsChanged();
            if (configure.event == connection.root() && !isOurs(configure.window) &&
                !isNotificationShown(configure.window) && isOurs(configure.above_sibling)) {
                needsRaise = true;
            }
        } else if (randrFirstEvent && (type == *randrFirstEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                       type == *randrFirstEvent + XCB_RANDR_NOTIFY)) {
            monitorsChanged();
        } else if (xfixesFirstEvent && type == *xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
            const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
            if (notify.window != watcher || notify.selection != compositorAtom) return;
            const bool composited = notify.owner != XCB_WINDOW_NONE;
            if (composited == isComposited) return;
            isComposited = composited;
            log.info(composited ? "A compositing manager started; overlays are drawn translucent"
                                : "The compositing manager stopped; overlays are drawn without translucency");
            for (OverlayBase* overlay : live) overlay->refresh();
            connection.flush();
        }
    }

    // What is shown stays on its pixels until it is shown again: whoever shows it decides
    // where a target lies once the monitors changed.
    void monitorsChanged() { screens.forget(); }

    void handleBatchDone() {
        if (!needsRaise) return;
        // handleEvent only sets this flag, so several foreign windows seen before this runs cost
        // one raise. It is cleared first, so a round dropped by the limit is not repeated by
        // itself.
        needsRaise = false;
        raiseAll();
    }

    /// Learns the window type atoms at the start, in one round trip: looked up when the first
    /// window is mapped, they would cost two while the server may be busiest.
    void learnWindowTypes() {
        const auto intern = [this](std::string_view name) {
            return xcb_intern_atom(c(), 0, static_cast<std::uint16_t>(name.size()), name.data());
        };
        const auto type = intern("_NET_WM_WINDOW_TYPE");
        const auto notification = intern("_NET_WM_WINDOW_TYPE_NOTIFICATION");
        const XcbReply<xcb_intern_atom_reply_t> typeReply(xcb_intern_atom_reply(c(), type, nullptr));
        const XcbReply<xcb_intern_atom_reply_t> notificationReply(
            xcb_intern_atom_reply(c(), notification, nullptr));
        if (typeReply) windowTypeAtom = typeReply->atom;
        if (notificationReply) notificationTypeAtom = notificationReply->atom;
    }

    // Finds out whether a compositing manager runs and asks to be told of changes. If XFixes is
    // missing or does not answer, the state read here stays as it is.
    void watchCompositor() {
        compositorAtom = connection.atom("_NET_WM_CM_S0");
        opacityAtom = connection.atom("_NET_WM_WINDOW_OPACITY");
        if (compositorAtom == XCB_ATOM_NONE) return;
        const XcbReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c(), xcb_get_selection_owner(c(), compositorAtom), nullptr));
        isComposited = owner && owner->owner != XCB_WINDOW_NONE;
        xfixesFirstEvent = connection.firstEvent(xcb_xfixes_id);
        if (!xfixesFirstEvent) return;
        // XFixes requires a client to negotiate the version before its other requests; the numbers
        // in the reply are not used.
        const XcbReply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(c(), xcb_xfixes_query_version(c(), 5, 0), nullptr));
        if (!version) return;
        // A tiny window that is never mapped: the selection events need a window to be addressed
        // to, and handleEvent compares against it.
        watcher = xcb_generate_id(c());
        xcb_create_window(c(), 0, watcher, connection.root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // The first mask reports a new owner. The other two report a manager that ended without
        // giving up the selection, with no owner in the event, which handleEvent reads as stopped.
        xcb_xfixes_select_selection_input(c(), watcher, compositorAtom,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
};

namespace {

using Shared = X11OverlayWindows::Shared;

// One X window of an overlay, kept in the shared list while it lives.
template <typename Port, OverlayBase::Rank kRank>
class Overlay : public Port, public OverlayBase {
public:
    explicit Overlay(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
        shared_->live.push_back(this);
    }
    ~Overlay() override { std::erase(shared_->live, static_cast<OverlayBase*>(this)); }
    // A copy would hold the same X window ids and destroy them a second time, and it would be
    // missing from `live`.
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    [[nodiscard]] Rank rank() const override { return kRank; }
    [[nodiscard]] bool isVisible() const override { return isShown_; }
    [[nodiscard]] bool isShown() const override { return isShown_; }

protected:
    std::shared_ptr<Shared> shared_;
    // What was last asked of the server, not what it confirmed; raiseAll goes by it.
    bool isShown_ = false;
};

// With no sibling named, "above" means the top of the whole stack. The caller flushes.
void raiseWindow(xcb_connection_t* c, xcb_window_t window) {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

bool sameRect(const xcb_rectangle_t& a, const xcb_rectangle_t& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

void moveResize(xcb_connection_t* c, xcb_window_t window, const xcb_rectangle_t& r) {
    // The cast keeps the sign: x = -5 is sent as 0xFFFFFFFB, which the server reads as -5 again.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y), r.width,
                                    r.height};
    xcb_configure_window(
        c, window,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
        values);
}

class X11BorderWindow final : public Overlay<BorderWindow, OverlayBase::Rank::border> {
public:
    explicit X11BorderWindow(std::shared_ptr<Shared> shared) : Overlay(std::move(shared)) {
        for (xcb_window_t& strip : strips_)
            strip = shared_->createWindow(false, shared_->connection.screen().black_pixel);
    }
    ~X11BorderWindow() override {
        // The server removes a client's windows when its connection ends, so after a loss there is
        // nothing to destroy.
        if (!shared_->isUsable()) return;
        for (const xcb_window_t strip : strips_) xcb_destroy_window(shared_->c(), strip);
        shared_->connection.flush();
    }

    void place(const Rect& frame) override {
        frame_ = frame;
        layout();
    }
    void draw(const BorderDrawing& drawing) override {
        const bool colorChanged = !drawing_ || drawing_->strokeColor != drawing.strokeColor;
        const bool shapeChanged =
            !drawing_ || drawing_->lineWidth != drawing.lineWidth || drawing_->padding != drawing.padding;
        drawing_ = drawing;
        if (colorChanged) paint();
        if (shapeChanged) layout();
    }
    void show() override {
        // Shown strips stay above others by raiseAll(); mapping and raising them again on every
        // move of a dragged window would only cost requests.
        if (!shared_->isUsable() || isShown_) return;
        for (const xcb_window_t strip : strips_) {
            xcb_map_window(shared_->c(), strip);
            raiseWindow(shared_->c(), strip);
        }
        isShown_ = true;
        shared_->connection.flush();
    }
    void hide() override {
        if (!shared_->isUsable()) return;
        for (const xcb_window_t strip : strips_) xcb_unmap_window(shared_->c(), strip);
        isShown_ = false;
        shared_->connection.flush();
    }
    [[nodiscard]] bool owns(xcb_window_t window) const override {
        return std::find(std::begin(strips_), std::end(strips_), window) != std::end(strips_);
    }
    void raise() override {
        for (const xcb_window_t strip : strips_) raiseWindow(shared_->c(), strip);
    }
    void refresh() override {
        if (drawing_) paint();
    }

private:
    // Does not flush: in draw, layout follows and flushes once a frame is known; after refresh,
    // handleEvent does.
    void paint() {
        if (!shared_->isUsable() || !drawing_) return;
        const OverlayColor& color = drawing_->strokeColor;
        const std::uint32_t pixel = pixelOf(shared_->connection.screen(), color);
        for (const xcb_window_t strip : strips_) {
            // A new background pixel does not change what is on screen; the clear, whose zero
            // width and height mean "to the window's edge", fills the strip with it.
            xcb_change_window_attributes(shared_->c(), strip, XCB_CW_BACK_PIXEL, &pixel);
            xcb_clear_area(shared_->c(), 0, strip, 0, 0, 0, 0);
            shared_->setOpacity(strip, color.alpha);
        }
        if (color.alpha < 1.0 && !shared_->isComposited && !shared_->hasToldAlpha) {
            shared_->hasToldAlpha = true;
            shared_->log.info("The border's opacity needs a compositing manager; drawing it opaque");
        }
    }

    void layout() {
        if (!shared_->isUsable() || !frame_ || !drawing_) return;
        // The stroke is centred on the outline `padding` in from the frame, as one drawn
        // rectangle would be.
        const double half = drawing_->lineWidth / 2;
        const double inset = drawing_->padding - half;
        const double thickness = std::max(1.0, std::round(drawing_->lineWidth));
        const Rect outer{frame_->x + inset, frame_->y + inset, frame_->width - 2 * inset,
                         frame_->height - 2 * inset};
        const Point origin = shared_->origin();
        const Rect strips[4] = {
            {outer.x, outer.y, outer.width, thickness},
            {outer.x, outer.maxY() - thickness, outer.width, thickness},
            {outer.x, outer.y + thickness, thickness, outer.height - 2 * thickness},
            {outer.maxX() - thickness, outer.y + thickness, thickness, outer.height - 2 * thickness},
        };
        for (int i = 0; i < 4; ++i) {
            const xcb_rectangle_t placed = onRoot(strips[i], origin);
            if (sameRect(placed_[i], placed)) continue;
            moveResize(shared_->c(), strips_[i], placed);
            placed_[i] = placed;
        }
        // Sent with the rest of the loop turn's requests when the loop is about to wait: a
        // dragged window's every step then costs the server one read, not one per window.
    }

    xcb_window_t strips_[4] = {};
    xcb_rectangle_t placed_[4] = {};  // as last placed; none is 0 wide before
    std::optional<Rect> frame_;
    std::optional<BorderDrawing> drawing_;
};

class X11DimWindow final : public Overlay<DimWindow, OverlayBase::Rank::dim> {
public:
    explicit X11DimWindow(std::shared_ptr<Shared> shared) : Overlay(std::move(shared)) {
        window_ = shared_->createWindow(false, shared_->connection.screen().black_pixel);
    }
    ~X11DimWindow() override {
        if (!shared_->isUsable()) return;
        xcb_destroy_window(shared_->c(), window_);
        shared_->connection.flush();
    }

    // The window covers every screen and stays put while the hole follows a dragged window:
    // each change reshapes it once, as a new shape makes the server clip and paint again.
    void place(const Rect& frame) override {
        if (!shared_->isUsable()) return;
        const xcb_rectangle_t placed = onRoot(frame, shared_->origin());
        if (frame_ && sameRect(*frame_, placed)) return;
        frame_.emplace(placed);
        moveResize(shared_->c(), window_, placed);
        shape();
    }
    void draw(const DimDrawing& drawing) override {
        if (drawing_ == drawing) return;
        drawing_ = drawing;
        shape();
    }
    void show() override {
        if (!shared_->isUsable() || isShown_) return;
        xcb_map_window(shared_->c(), window_);
        raiseWindow(shared_->c(), window_);
        isShown_ = true;
        // A compositing manager may overlook a shape given while the window was unmapped
        // (xcompmgr then darkens the hole too); given again once mapped, it is taken.
        shape();
    }
    void hide() override {
        if (!shared_->isUsable()) return;
        xcb_unmap_window(shared_->c(), window_);
        isShown_ = false;
        shared_->connection.flush();
    }
    [[nodiscard]] bool owns(xcb_window_t window) const override { return window == window_; }
    void raise() override { raiseWindow(shared_->c(), window_); }
    void refresh() override {
        opacitySet_.reset();
        shape();
    }

private:
    void shape() {
        if (!shared_->isUsable() || !frame_ || !drawing_) return;
        const xcb_rectangle_t whole{0, 0, frame_->width, frame_->height};
        // The hole in the window's own pixels.
        const Rect hole{drawing_->rect.x - drawing_->globalBounds.x,
                        drawing_->rect.y - drawing_->globalBounds.y, drawing_->rect.width,
                        drawing_->rect.height};
        std::vector<xcb_rectangle_t> covered;
        // The rows come top to bottom, each one's pieces left to right: the server takes them as
        // they are instead of sorting a few hundred rectangles on every move.
        xcb_clip_ordering_t ordering = XCB_CLIP_ORDERING_YX_BANDED;
        if (shared_->isComposited) {
            ordering = XCB_CLIP_ORDERING_UNSORTED;
            covered = around(whole, hole);
            setOpacity(drawing_->opacity);
        } else {
            if (!shared_->hasToldRows) {
                shared_->hasToldRows = true;
                shared_->log.info(
                    "Dimming needs a compositing manager to be translucent; darkening every few rows "
                    "instead");
            }
            setOpacity(std::nullopt);
            // Darker settings cover more rows: every 2nd at full opacity, every 6th at the lightest.
            const double opacity = std::clamp(drawing_->opacity, 0.0, 1.0);
            const int every =
                std::clamp(static_cast<int>(std::lround(2.0 / std::max(opacity, 0.01))), 2, kSparsestRows);
            for (int y = 0; y < frame_->height; y += every) {
                for (const xcb_rectangle_t& band :
                     around({0, static_cast<std::int16_t>(y), frame_->width, 1}, hole)) {
                    covered.push_back(
                        {band.x, static_cast<std::int16_t>(band.y + y), band.width, band.height});
                }
            }
            if (opacity <= 0) covered.clear();
        }
        xcb_shape_rectangles(shared_->c(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, ordering, window_, 0, 0,
                             static_cast<std::uint32_t>(covered.size()), covered.data());
        // Sent with the loop turn's other requests, as the border's moves are.
    }

    void setOpacity(std::optional<double> opacity) {
        if (opacitySet_ && *opacitySet_ == opacity) return;
        opacitySet_ = opacity;
        shared_->setOpacity(window_, opacity);
    }

    xcb_window_t window_ = XCB_WINDOW_NONE;
    std::optional<xcb_rectangle_t> frame_;
    std::optional<DimDrawing> drawing_;
    std::optional<std::optional<double>> opacitySet_;
};

class X11ShieldPanel final : public Overlay<ShieldPanel, OverlayBase::Rank::shield> {
public:
    explicit X11ShieldPanel(std::shared_ptr<Shared> shared) : Overlay(std::move(shared)) {
        window_ = shared_->createWindow(true, 0);
    }
    ~X11ShieldPanel() override {
        if (!shared_->isUsable()) return;
        xcb_destroy_window(shared_->c(), window_);
        shared_->connection.flush();
    }

    void place(const Rect& frame) override {
        if (!shared_->isUsable()) return;
        const xcb_rectangle_t placed = onRoot(frame, shared_->origin());
        if (sameRect(placed_, placed)) return;
        placed_ = placed;
        moveResize(shared_->c(), window_, placed);  // sent with the loop turn's other requests
    }
    void show() override {
        if (!shared_->isUsable() || isShown_) return;
        xcb_map_window(shared_->c(), window_);
        raiseWindow(shared_->c(), window_);
        isShown_ = true;
        shared_->connection.flush();
    }
    void hide() override {
        if (!shared_->isUsable()) return;
        xcb_unmap_window(shared_->c(), window_);
        isShown_ = false;
        shared_->connection.flush();
    }
    [[nodiscard]] bool owns(xcb_window_t window) const override { return window == window_; }
    void raise() override { raiseWindow(shared_->c(), window_); }

private:
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_rectangle_t placed_{};  // as last placed; 0 wide before
};

}  // namespace

X11OverlayWindows::X11OverlayWindows(X11Connection& connection, const LogChannel& log)
    : shared_(std::make_shared<Shared>(connection, log)) {
    if (connection.isLost()) return;
    shared_->watchCompositor();
    shared_->learnWindowTypes();
    connection.selectRootEvents(XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                "following windows stacked over the overlays and the monitors");
    shared_->randrFirstEvent = connection.firstEvent(xcb_randr_id);
    if (shared_->randrFirstEvent) {
        // The same selection the window list makes on this connection: a second one replaces it.
        xcb_randr_select_input(connection.get(), connection.root(),
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    }
    connection.addHandler(lifetime_.guard([shared = shared_.get()](const xcb_generic_event_t& event) {
        shared->handleEvent(event);
    }),
                          lifetime_.guard([shared = shared_.get()] { shared->handleBatchDone(); }));
    connection.flush();
}

X11OverlayWindows::~X11OverlayWindows() {
    // Overlays still alive hold Shared themselves, so the watcher is destroyed here rather than
    // with Shared.
    if (shared_->watcher != XCB_WINDOW_NONE && shared_->isUsable()) {
        xcb_destroy_window(shared_->c(), shared_->watcher);
        shared_->connection.flush();
    }
}

std::unique_ptr<BorderWindow> X11OverlayWindows::makeBorderWindow() {
    return std::make_unique<X11BorderWindow>(shared_);
}

std::unique_ptr<DimWindow> X11OverlayWindows::makeDimWindow() {
    return std::make_unique<X11DimWindow>(shared_);
}

std::unique_ptr<ShieldPanel> X11OverlayWindows::makeShieldPanel() {
    return std::make_unique<X11ShieldPanel>(shared_);
}

const ScreenSource& X11OverlayWindows::screens() const {
    return shared_->screens;
}

bool X11OverlayWindows::isComposited() const {
    return shared_->isComposited;
}

}  // namespace halterby::x11
