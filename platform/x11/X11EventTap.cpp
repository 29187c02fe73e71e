#include "platform/x11/X11EventTap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "platform/x11/XcbXkb.h"

#include <QTimer>

#include "platform/EventFlags.h"
#include "platform/EventTypes.h"
#include "platform/common/KeyCodeMap.h"
#include "platform/x11/TapSupport.h"

namespace halterby::x11 {

namespace {

// One select-events entry: the header followed by a single mask word.
struct EventMask {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
};

// Always selected; motion and barrier hits are added only while they can matter.
constexpr std::uint32_t kMasterEvents = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                                        XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
                                        XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS;

double fromFixed1616(xcb_input_fp1616_t value) {
    return static_cast<double>(value) / 65536.0;
}

double fromFixed3232(const xcb_input_fp3232_t& value) {
    return static_cast<double>(value.integral) + static_cast<double>(value.frac) / 4294967296.0;
}

xcb_input_fp1616_t toFixed1616(double value) {
    return static_cast<xcb_input_fp1616_t>(value * 65536.0);
}

/// The engine's flag bits for X modifier state: Super (Mod4) is Command, Alt (Mod1) is
/// Option.
std::uint64_t flagsFromModifiers(std::uint8_t mods) {
    std::uint64_t flags = 0;
    if ((mods & XCB_MOD_MASK_SHIFT) != 0) flags |= eventflag::shift;
    if ((mods & XCB_MOD_MASK_CONTROL) != 0) flags |= eventflag::control;
    if ((mods & XCB_MOD_MASK_1) != 0) flags |= eventflag::option;
    if ((mods & XCB_MOD_MASK_4) != 0) flags |= eventflag::command;
    return flags;
}

constexpr std::uint32_t buttonBit(std::uint32_t button) {
    return std::uint32_t{1} << (button - 1);
}
constexpr std::uint32_t kWheelButtons = buttonBit(4) | buttonBit(5) | buttonBit(6) | buttonBit(7);
constexpr std::uint32_t kOtherButtons = ~(buttonBit(1) | buttonBit(3) | kWheelButtons);

std::uint32_t buttonEventType(std::uint32_t button, bool pressed) {
    switch (button) {
        case 1: return pressed ? eventtype::leftMouseDown : eventtype::leftMouseUp;
        case 3: return pressed ? eventtype::rightMouseDown : eventtype::rightMouseUp;
        default: return pressed ? eventtype::otherMouseDown : eventtype::otherMouseUp;
    }
}

}  // namespace

X11EventTap::X11EventTap(DisplayEnvironment environment, const Log& log)
    : X11EventTap(std::move(environment), log, Options{}) {}

X11EventTap::X11EventTap(DisplayEnvironment environment, const Log& log, Options options)
    : environment_(std::move(environment)), log_(log), options_(options) {}

X11EventTap::~X11EventTap() {
    invalidate();
}

bool X11EventTap::create(std::uint64_t mask, Callback callback) {
    if (!connection_ && !open()) return false;
    callback_ = std::move(callback);
    mask_ = mask;
    enabled_ = false;
    return true;
}

bool X11EventTap::open() {
    auto connection =
        environment_.isWaylandSession ? nullptr : X11Connection::open(environment_.display, log_.engine);
    const TapSupport support = checkTapSupport(environment_, connection.get());
    if (!support.isSupported()) {
        log_.engine.error("X11 event tap refused: %{public}s", {std::string_view(*support.refusal)});
        return false;
    }
    xcb_connection_t* c = connection->get();
    xinputOpcode_ = support.xinputOpcode;
    xkbFirstEvent_ = support.xkbFirstEvent;

    const xcb_window_t root = connection->root();
    // Raw events of the master devices only: all devices would deliver each one twice.
    // Motion and barrier hits are added by selectEvents() once they are wanted.
    const std::array<EventMask, 2> masks{{
        {{XCB_INPUT_DEVICE_ALL_MASTER, 1}, kMasterEvents},
        {{XCB_INPUT_DEVICE_ALL, 1},
         XCB_INPUT_XI_EVENT_MASK_HIERARCHY | XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED},
    }};
    const auto selectCookie =
        xcb_input_xi_select_events_checked(c, root, static_cast<std::uint16_t>(masks.size()), &masks[0].head);
    xcb_xkb_select_events_details_t details{};
    details.affectState = XCB_XKB_STATE_PART_MODIFIER_STATE;
    details.stateDetails = XCB_XKB_STATE_PART_MODIFIER_STATE;
    const auto xkbSelectCookie = xcb_xkb_select_events_aux_checked(
        c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0, 0, &details);
    // A monitor change shows as a ConfigureNotify of the root window.
    const std::uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootEvents);
    const auto stateCookie = xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD);
    const auto clientPointerCookie = xcb_input_xi_get_client_pointer(c, XCB_NONE);
    if (!connection->check(selectCookie, "XISelectEvents") ||
        !connection->check(xkbSelectCookie, "XkbSelectEvents")) {
        log_.engine.error("X11 event tap refused: cannot select input events");
        xcb_discard_reply(c, stateCookie.sequence);
        xcb_discard_reply(c, clientPointerCookie.sequence);
        return false;
    }
    const XcbReply<xcb_xkb_get_state_reply_t> state(xcb_xkb_get_state_reply(c, stateCookie, nullptr));
    const XcbReply<xcb_input_xi_get_client_pointer_reply_t> clientPointer(
        xcb_input_xi_get_client_pointer_reply(c, clientPointerCookie, nullptr));
    modifierFlags_ = state ? flagsFromModifiers(state->mods) : 0;
    if (clientPointer && clientPointer->set != 0) pointerDevice_ = clientPointer->deviceid;
    xtestDeviceAtom_ = connection->atom("XTEST Device", true);

    barriers_.reset();
    connection_ = std::move(connection);
    monitors_ = std::make_unique<X11Monitors>(*connection_);
    barriers_ = std::make_unique<PointerBarriers>(*connection_);
    barriers_->guardWith(guard_);
    connection_->onRequestError = [this](const xcb_generic_error_t& error) { return onRequestError(error); };
    connection_->addHandler([this](const xcb_generic_event_t& event) { handleEvent(event); },
                            [this] { handleBatchDone(); });
    connection_->onConnectionLost = [this] {
        // The server took the barriers with the connection.
        barriers_->forget();
        pointerHeld_ = false;
        if (guard_ != nullptr && queue_ != nullptr) {
            if (auto why = guard_->takeLetGo()) {
                // Not from inside the connection's own report.
                queue_->post([this, why = std::move(*why)] { reopenAfterLetGo(why); });
                return;
            }
        }
        if (onConnectionLost) onConnectionLost();
    };
    motionSelection_ = MotionSelection::none;
    motionSlaves_.clear();
    corePointer_ = 0;
    hitsSelected_ = false;
    readDevices();
    readOrigin();
    if (confinedRect_) placeConfinement();
    selectEvents();
    connection_->flush();
    return true;
}

void X11EventTap::guardBarriers(BarrierGuard& guard, MainQueue& queue) {
    guard_ = &guard;
    queue_ = &queue;
    if (barriers_) barriers_->guardWith(guard_);
}

void X11EventTap::reopenAfterLetGo(const std::string& why) {
    if (!connection_ || !connection_->isLost()) return;  // invalidated meanwhile
    log_.engine.error("The pointer was let go: %{public}s", {std::string_view(why)});
    pendingMotion_ = false;
    sweepOwed_ = false;
    batchPointer_.reset();
    barriers_.reset();
    monitors_.reset();
    connection_.reset();
    // open() puts the confinement back on the new connection.
    if (!open()) {
        if (onConnectionLost) onConnectionLost();
        return;
    }
    log_.engine.info("Halterby answers again; the event tap has a new X connection");
}

void X11EventTap::setEnabled(bool enabled) {
    enabled_ = enabled && connection_ != nullptr;
}

void X11EventTap::invalidate() {
    callback_ = nullptr;
    enabled_ = false;
    if (connection_ && barriersUp()) lowerBarriers();
    if (connection_) connection_->flush();
    confinedRect_.reset();
    bounds_.reset();
    barriersFailed_ = false;
    pointerHeld_ = false;
    pendingMotion_ = false;
    sweepOwed_ = false;
    sweepTimer_.reset();
    batchPointer_.reset();
    monitors_.reset();
    barriers_.reset();
    connection_.reset();
}

// ---- events ---------------------------------------------------------------------------------

void X11EventTap::handleEvent(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == XCB_GE_GENERIC) {
        const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
        if (generic.extension != xinputOpcode_) return;
        switch (generic.event_type) {
            case XCB_INPUT_RAW_MOTION:
                onRawMotion(reinterpret_cast<const xcb_input_raw_motion_event_t&>(event));
                break;
            case XCB_INPUT_RAW_BUTTON_PRESS:
            case XCB_INPUT_RAW_BUTTON_RELEASE:
                onRawButton(reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event),
                            generic.event_type == XCB_INPUT_RAW_BUTTON_PRESS);
                break;
            case XCB_INPUT_RAW_KEY_PRESS:
                onRawKey(reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event));
                break;
            case XCB_INPUT_BARRIER_HIT:
                onBarrierHit(reinterpret_cast<const xcb_input_barrier_hit_event_t&>(event));
                break;
            case XCB_INPUT_HIERARCHY: devicesChanged_ = true; break;
            case XCB_INPUT_DEVICE_CHANGED:
                // A slave switch only says which device moved last; the devices stay the same.
                if (reinterpret_cast<const xcb_input_device_changed_event_t&>(event).reason ==
                    XCB_INPUT_CHANGE_REASON_DEVICE_CHANGE) {
                    devicesChanged_ = true;
                }
                break;
            default: break;
        }
    } else if (type == xkbFirstEvent_) {
        // All XKB events share one code; the second byte tells which one it is.
        if (reinterpret_cast<const std::uint8_t*>(&event)[1] == XCB_XKB_STATE_NOTIFY) {
            onModifiers(reinterpret_cast<const xcb_xkb_state_notify_event_t&>(event).mods);
        }
    } else if (type == XCB_CONFIGURE_NOTIFY) {
        if (reinterpret_cast<const xcb_configure_notify_event_t&>(event).window == connection_->root()) {
            layoutChanged_ = true;
        }
    }
}

void X11EventTap::handleBatchDone() {
    if (devicesChanged_) {
        devicesChanged_ = false;
        readDevices();
    }
    if (layoutChanged_) {
        layoutChanged_ = false;
        readOrigin();
    }
    deliverPendingMotion();
    batchPointer_.reset();
    if (sweepOwed_) sweepSoon();
    if (releaseBatches_ > 0 && --releaseBatches_ == 0) selectEvents();
    if (sample_) judgeSample();
    holdOffAfter(batchMotion_);
    batchMotion_ = BatchMotion::none;
}

std::optional<std::chrono::milliseconds> X11EventTap::holdOffFor(BatchMotion motion, bool seenRelative) {
    switch (motion) {
        // A pointer held inside can wait a moment: an absolute move out is brought back that
        // much later, so it stays short.
        case BatchMotion::stayedInside: return std::chrono::milliseconds(1);
        // Synthetic motion seen to be relative is held by the barriers, and what it tells is
        // only checked for the odd absolute move among it.
        case BatchMotion::broughtBack:
            if (seenRelative) return std::chrono::milliseconds(2);
            return std::nullopt;
        // Absolute motion out there is brought back as soon as it is heard.
        case BatchMotion::none:
        case BatchMotion::lookedAt: return std::nullopt;
    }
    return std::nullopt;
}

void X11EventTap::holdOffAfter(BatchMotion motion) {
    if (!connection_ || connection_->isLost() || !confinedRect_) return;
    // The first such move after sampleEvery is looked at, and judged in its own batch: what was
    // seen holds until then.
    const bool seenRelative = options_.sampleEvery && syntheticSeen_ == SyntheticSeen::relative;
    if (const auto pause = holdOffFor(motion, seenRelative)) {
        connection_->holdOff(*pause);
        ++stats_.holdOffs;
    }
}

void X11EventTap::takeSample(Point landing) {
    if (!connection_ || connection_->isLost()) return;
    xcb_connection_t* c = connection_->get();
    const auto cookie = xcb_input_xi_query_pointer(c, connection_->root(), pointerDevice_);
    lastSample_ = std::chrono::steady_clock::now();
    const XcbReply<xcb_input_xi_query_pointer_reply_t> reply(
        xcb_input_xi_query_pointer_reply(c, cookie, nullptr));
    ++stats_.positionQueries;
    if (!reply) return;
    const Point at{std::floor(fromFixed1616(reply->root_x)), std::floor(fromFixed1616(reply->root_y))};
    // Judged once the events that came before the answer are handled (judgeSample).
    sample_ = Sample{cookie.sequence, landing, at, false};
}

void X11EventTap::judgeSample() {
    const Sample sample = *sample_;
    sample_.reset();
    if (sample.isSpoilt || !bounds_) return;
    if (sample.at == sample.landing) {
        syntheticSeen_ = SyntheticSeen::absolute;
    } else if (bounds_->contains(sample.at)) {
        syntheticSeen_ = SyntheticSeen::relative;
    }
}

void X11EventTap::onRawMotion(const xcb_input_raw_motion_event_t& event) {
    ++stats_.rawEvents;
    // Generated before the server answered the sample: the answer shows this move too.
    if (sample_ && event.full_sequence < sample_->sequence) sample_->isSpoilt = true;
    // Motion selected per slave comes with the slave's id; queries and warps need the master.
    const xcb_input_device_id_t master = event.deviceid < masterOf_.size() ? masterOf_[event.deviceid] : 0;
    pointerDevice_ = master != 0 ? master : event.deviceid;
    batchPointer_.reset();
    // Nothing confined: the engine passes every move untouched, so none is worth a query.
    if (!confinedRect_) return;
    const Source source = event.sourceid < sources_.size() ? sources_[event.sourceid] : Source::unknown;
    if (source == Source::relative && pointerHeld_) return;  // the barriers keep it inside
    // Synthetic motion held by the barriers if it was relative; if it was absolute, it went
    // where its raw values say. A virtual machine or a remote desktop moves the pointer to
    // where the user's is, nearly always inside the area, which needs nothing at all.
    if (source == Source::unpredictable && pointerHeld_ && isSynthetic_[event.sourceid] && bounds_ &&
        barriersUp() && !options_.lookAtEverySyntheticMove) {
        if (const auto at = absoluteLanding(event)) {
            if (bounds_->contains(*at)) {
                if (options_.bringInWithoutLooking && batchMotion_ == BatchMotion::none)
                    batchMotion_ = BatchMotion::stayedInside;
                return;
            }
            if (options_.bringInWithoutLooking) {
                // Now and then the tap looks once, before the warp, to learn which it was.
                if (options_.sampleEvery && !sample_ &&
                    std::chrono::steady_clock::now() - lastSample_ >= *options_.sampleEvery) {
                    takeSample(*at);
                }
                bringBack(*at);
                sweepOwed_ = true;
                if (batchMotion_ != BatchMotion::lookedAt) batchMotion_ = BatchMotion::broughtBack;
                return;
            }
        }
    }
    if (source != Source::relative) pointerHeld_ = false;
    batchMotion_ = BatchMotion::lookedAt;
    // Moves are coalesced: one delivery, with one position, per batch.
    pendingMotion_ = true;
}

std::optional<Point> X11EventTap::absoluteLanding(const xcb_input_raw_motion_event_t& event) const {
    // The raw values of the axes the mask names, in order; x and y must both be there.
    const auto& raw = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event);
    if (raw.valuators_len < 1) return std::nullopt;
    const std::uint32_t mask = *xcb_input_raw_button_press_valuator_mask(&raw);
    if ((mask & 0x3U) != 0x3U) return std::nullopt;
    const xcb_input_fp3232_t* values = xcb_input_raw_button_press_axisvalues_raw(&raw);
    // The server keeps an absolute move within the root, then within the monitors.
    const xcb_screen_t& screen = connection_->screen();
    const Point at{
        std::clamp(std::floor(fromFixed3232(values[0])), 0.0, double(screen.width_in_pixels - 1)),
        std::clamp(std::floor(fromFixed3232(values[1])), 0.0, double(screen.height_in_pixels - 1))};
    const auto onMonitor = [&](const Rect& r) {
        return at.x >= r.x && at.x < r.x + r.width && at.y >= r.y && at.y < r.y + r.height;
    };
    if (!monitorRects_.empty() && std::none_of(monitorRects_.begin(), monitorRects_.end(), onMonitor))
        return std::nullopt;
    return at;
}

void X11EventTap::useCorePointer() {
    // Core warps move the connection's own pointer.
    if (corePointer_ != pointerDevice_) {
        xcb_input_xi_set_client_pointer(connection_->get(), XCB_NONE, pointerDevice_);
        corePointer_ = pointerDevice_;
    }
}

namespace {

// A core warp with a source rectangle moves the pointer only where the server finds it in
// [x, x + width] by [y, y + height], both ends included, a size of 0 reaching to the root's far
// edge; no reply. Each span here is at least two wide.
void warpIfWithin(xcb_connection_t* c, xcb_window_t root, int x, int y, int width, int height, int dx,
                  int dy) {
    xcb_warp_pointer(c, root, XCB_NONE, std::int16_t(x), std::int16_t(y), std::uint16_t(width),
                     std::uint16_t(height), std::int16_t(dx), std::int16_t(dy));
}

// Coordinates in [lo, hi] stay; others go to the nearer end. The span of two holding `a` that
// lies wholly on its side of the bounds, and the shift.
std::pair<int, int> spanAndShift(int a, int lo, int hi) {
    if (a < lo) return {a - 1, lo - a};
    if (a > hi) return {a, hi - a};
    return {a + 1 <= hi ? a : a - 1, 0};
}

// Calls step(low, high, shift) for conditional shifts that bring every distance d in
// [1, farthest] outside one edge to 0, each shifting the distances in [low, high] by `shift`:
// the range is halved each time, and the last two close in one at a time.
template <typename Step>
void forEachSweepStep(int farthest, Step step) {
    if (farthest < 1) return;
    int k = 0;
    while ((2 << k) < farthest) ++k;
    for (; k >= 1; --k) step((1 << k) + 1, 2 << k, 1 << k);
    step(1, 2, 1);
    step(1, 2, 1);
}

// How long a sweep waits after the last one while synthetic motion keeps coming.
constexpr auto kSweepInterval = std::chrono::milliseconds(5);

}  // namespace

void X11EventTap::bringBack(Point at) {
    useCorePointer();
    const auto [x, dx] = spanAndShift(int(at.x), bounds_->left, bounds_->right);
    const auto [y, dy] = spanAndShift(int(at.y), bounds_->top, bounds_->bottom);
    warpIfWithin(connection_->get(), connection_->root(), x, y, 1, 1, dx, dy);
    ++stats_.conditionalWarps;
}

void X11EventTap::sweepSoon() {
    const auto since = std::chrono::steady_clock::now() - lastSweep_;
    if (since >= kSweepInterval) {
        if (sweepTimer_) sweepTimer_->stop();
        sweep();
        return;
    }
    if (!sweepTimer_) {
        sweepTimer_ = std::make_unique<QTimer>();
        sweepTimer_->setSingleShot(true);
        sweepTimer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(sweepTimer_.get(), &QTimer::timeout, [this] {
            sweep();
            if (connection_) connection_->flush();
        });
    }
    if (!sweepTimer_->isActive()) {
        sweepTimer_->start(std::chrono::ceil<std::chrono::milliseconds>(kSweepInterval - since));
    }
}

void X11EventTap::sweep() {
    if (!sweepOwed_) return;
    sweepOwed_ = false;
    // Anything else went back to looking, which finds the pointer wherever it is.
    if (!connection_ || connection_->isLost() || !pointerHeld_ || !bounds_ || !barriersUp()) return;
    lastSweep_ = std::chrono::steady_clock::now();
    useCorePointer();
    xcb_connection_t* c = connection_->get();
    const xcb_window_t root = connection_->root();
    const xcb_screen_t& screen = connection_->screen();
    const Bounds& b = *bounds_;
    // Across first, over every row; then up or down, over every column, all of which are
    // then within the bounds' columns.
    const int width = screen.width_in_pixels;
    const int height = screen.height_in_pixels;
    const auto warpIf = [&](int x, int y, int w, int h, int dx, int dy) {
        warpIfWithin(c, root, x, y, w, h, dx, dy);
        ++stats_.conditionalWarps;
    };
    forEachSweepStep(
        b.left, [&](int low, int high, int shift) { warpIf(b.left - high, 0, high - low, 0, shift, 0); });
    forEachSweepStep(width - 1 - b.right, [&](int low, int high, int shift) {
        warpIf(b.right + low, 0, high - low, 0, -shift, 0);
    });
    forEachSweepStep(b.top,
                     [&](int low, int high, int shift) { warpIf(0, b.top - high, 0, high - low, 0, shift); });
    forEachSweepStep(height - 1 - b.bottom, [&](int low, int high, int shift) {
        warpIf(0, b.bottom + low, 0, high - low, 0, -shift);
    });
    ++stats_.sweeps;
}

void X11EventTap::onRawButton(const xcb_input_raw_button_press_event_t& event, bool pressed) {
    ++stats_.rawEvents;
    const std::uint32_t button = event.detail;
    if (button == 0 || button > 32 || (buttonBit(button) & kWheelButtons) != 0) return;
    pointerDevice_ = event.deviceid;
    if (confinedRect_) deliverPendingMotion();  // it happened before this button changed
    if (pressed) {
        buttonsDown_ |= buttonBit(button);
    } else {
        buttonsDown_ &= ~buttonBit(button);
    }
    if (!confinedRect_) return;
    const std::uint32_t type = buttonEventType(button, pressed);
    if (!isTapped(type)) return;
    TapEvent tapped{type, 0, modifierFlags_, toGlobal(pointer())};
    deliver(type, tapped);
}

void X11EventTap::onRawKey(const xcb_input_raw_key_press_event_t& event) {
    ++stats_.rawEvents;
    if (!isTapped(eventtype::keyDown)) return;
    std::int64_t keyCode = -1;
    if (event.detail >= kX11KeycodeOffset) {
        keyCode = macKeyCodeFromEvdev(event.detail - kX11KeycodeOffset).value_or(-1);
    }
    Point location = lastPointer_;
    if (confinedRect_) {
        deliverPendingMotion();
        location = pointer();
    }
    TapEvent tapped{eventtype::keyDown, keyCode, modifierFlags_, toGlobal(location)};
    deliver(eventtype::keyDown, tapped);
}

void X11EventTap::onBarrierHit(const xcb_input_barrier_hit_event_t& event) {
    ++stats_.barrierHits;
    if (!confinedRect_ || !barriersUp() || !barriers_->owns(event.barrier)) return;
    pointerDevice_ = event.deviceid;
    const double x = fromFixed1616(event.root_x);
    const double y = fromFixed1616(event.root_y);
    notePointer({std::floor(x), std::floor(y)});
    // The server stopped the move; ask the engine about the move as it was meant.
    const std::uint32_t type = moveType();
    if (!isTapped(type)) return;
    const Point asked = toGlobal({x + fromFixed3232(event.dx), y + fromFixed3232(event.dy)});
    TapEvent tapped{type, 0, modifierFlags_, asked, true};
    const TapVerdict verdict = deliver(type, tapped);
    if (verdict == TapVerdict::pass && tapped.location == asked) {
        const xcb_input_barrier_release_pointer_info_t release{
            event.deviceid, {}, event.barrier, event.eventid};
        xcb_input_xi_barrier_release_pointer(connection_->get(), 1, &release);
        ++stats_.barrierReleases;
    }
}

void X11EventTap::onModifiers(std::uint8_t mods) {
    const std::uint64_t flags = flagsFromModifiers(mods);
    if (flags == modifierFlags_) return;
    // A coalesced move still waiting was made under the old modifiers: a move made while
    // the hold-to-release key was down must not be clamped because the key came up in the
    // same batch.
    if (confinedRect_) deliverPendingMotion();
    const bool wasHolding = (modifierFlags_ & holdMask_) != 0;
    const bool wasHeldOpen = isHoldHeld();
    modifierFlags_ = flags;
    // The barriers come back below; the engine first brings in a pointer the user took out.
    if (wasHeldOpen && !isHoldHeld() && confinedRect_) {
        TapEvent letGo{eventtype::holdToReleaseLetGo, 0, modifierFlags_, toGlobal(pointer())};
        deliver(letGo.type, letGo);
    }
    // Moves the server stopped while a key was still down may be told of a moment after it
    // came up; the hits stay heard for the rest of this batch and the next.
    if (wasHolding && (modifierFlags_ & holdMask_) == 0) releaseBatches_ = 2;
    updateBarriers();
    selectEvents();
}

TapVerdict X11EventTap::deliver(std::uint32_t type, TapEvent& event) {
    if (!enabled_ || !callback_) return TapVerdict::pass;
    ++stats_.delivered;
    return callback_(type, event);
}

void X11EventTap::deliverPendingMotion() {
    if (!pendingMotion_) return;
    pendingMotion_ = false;
    const std::uint32_t type = moveType();
    if (!confinedRect_ || !isTapped(type)) return;
    TapEvent tapped{type, 0, modifierFlags_, toGlobal(pointer())};
    deliver(type, tapped);
}

std::uint32_t X11EventTap::moveType() const {
    if ((buttonsDown_ & buttonBit(1)) != 0) return eventtype::leftMouseDragged;
    if ((buttonsDown_ & buttonBit(3)) != 0) return eventtype::rightMouseDragged;
    if ((buttonsDown_ & kOtherButtons) != 0) return eventtype::otherMouseDragged;
    return eventtype::mouseMoved;
}

bool X11EventTap::isTapped(std::uint32_t type) const {
    return enabled_ && callback_ && type < 64 && (mask_ & (std::uint64_t{1} << type)) != 0;
}

// ---- pointer --------------------------------------------------------------------------------

Point X11EventTap::pointer() {
    if (!batchPointer_) {
        if (const auto queried = queryPointer()) {
            batchPointer_ = *queried;
        } else {
            return lastPointer_;
        }
    }
    return *batchPointer_;
}

std::optional<Point> X11EventTap::queryPointer() {
    if (!connection_ || connection_->isLost()) return std::nullopt;
    xcb_connection_t* c = connection_->get();
    xcb_generic_error_t* rawError = nullptr;
    const XcbReply<xcb_input_xi_query_pointer_reply_t> reply(xcb_input_xi_query_pointer_reply(
        c, xcb_input_xi_query_pointer(c, connection_->root(), pointerDevice_), &rawError));
    const XcbReply<xcb_generic_error_t> error(rawError);
    ++stats_.positionQueries;
    if (error) connection_->logError(*error, "XIQueryPointer");
    if (!reply) return std::nullopt;
    // Whole pixels: the sprite sits on the integer part, and sub-pixel remainders must not
    // look like positions outside the rectangle.
    const Point root{std::floor(fromFixed1616(reply->root_x)), std::floor(fromFixed1616(reply->root_y))};
    notePointer(root);
    return root;
}

void X11EventTap::notePointer(Point root) {
    lastPointer_ = root;
    pointerHeld_ = barriersUp() && bounds_ && bounds_->contains(root);
    selectEvents();
}

std::optional<Point> X11EventTap::cursorLocation() {
    const auto root = queryPointer();
    if (!root) return std::nullopt;
    batchPointer_ = root;
    return toGlobal(*root);
}

void X11EventTap::warp(Point to) {
    if (!connection_ || connection_->isLost()) return;
    Point root{std::round(to.x + origin_.x), std::round(to.y + origin_.y)};
    // The engine brings the pointer into an area before it asks for the area, so a warp
    // outside the one held now is meant for the next.
    const auto within = [&](const Rect& r) {
        return to.x >= r.x && to.x <= r.x + r.width && to.y >= r.y && to.y <= r.y + r.height;
    };
    if (bounds_ && confinedRect_ && within(*confinedRect_)) {
        // Rounding a fractional edge must not land one pixel outside.
        root.x = std::clamp(root.x, double(bounds_->left), double(bounds_->right));
        root.y = std::clamp(root.y, double(bounds_->top), double(bounds_->bottom));
    }
    xcb_input_xi_warp_pointer(connection_->get(), XCB_NONE, connection_->root(), 0, 0, 0, 0,
                              toFixed1616(root.x), toFixed1616(root.y), pointerDevice_);
    connection_->flush();
    ++stats_.warps;
    notePointer(root);
    batchPointer_ = root;
}

// ---- devices and layout ---------------------------------------------------------------------

void X11EventTap::readDevices() {
    xcb_connection_t* c = connection_->get();
    sources_.fill(Source::unknown);
    masterOf_.fill(0);
    isSynthetic_.fill(false);
    const XcbReply<xcb_input_xi_query_device_reply_t> reply(
        xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr));
    if (!reply) return;
    std::vector<std::pair<xcb_input_device_id_t, xcb_input_xi_get_property_cookie_t>> xtestChecks;
    for (auto it = xcb_input_xi_query_device_infos_iterator(reply.get()); it.rem > 0;
         xcb_input_xi_device_info_next(&it)) {
        const xcb_input_xi_device_info_t& info = *it.data;
        if (info.type != XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER || info.deviceid >= sources_.size()) continue;
        bool absolute = false;
        for (auto cls = xcb_input_xi_device_info_classes_iterator(it.data); cls.rem > 0;
             xcb_input_device_class_next(&cls)) {
            if (cls.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR) continue;
            const auto& valuator = *reinterpret_cast<const xcb_input_valuator_class_t*>(cls.data);
            if (valuator.number <= 1 && valuator.mode == XCB_INPUT_VALUATOR_MODE_ABSOLUTE) absolute = true;
        }
        // Absolute devices are not stopped by barriers: their moves always need a look.
        sources_[info.deviceid] = absolute ? Source::unpredictable : Source::relative;
        masterOf_[info.deviceid] = info.attachment;
        if (xtestDeviceAtom_ != XCB_ATOM_NONE && !options_.syntheticMotionIsRelative) {
            xtestChecks.emplace_back(info.deviceid,
                                     xcb_input_xi_get_property(c, info.deviceid, 0, xtestDeviceAtom_,
                                                               XCB_GET_PROPERTY_TYPE_ANY, 0, 1));
        }
    }
    // Synthetic motion (XTest) may be absolute although the device says relative.
    for (const auto& [device, cookie] : xtestChecks) {
        const XcbReply<xcb_input_xi_get_property_reply_t> property(
            xcb_input_xi_get_property_reply(c, cookie, nullptr));
        if (property && property->type != XCB_ATOM_NONE) {
            sources_[device] = Source::unpredictable;
            isSynthetic_[device] = true;
        }
    }
    unpredictableSlaves_.clear();
    for (std::size_t id = 0; id < sources_.size(); ++id) {
        if (sources_[id] == Source::unpredictable) {
            unpredictableSlaves_.push_back(static_cast<xcb_input_device_id_t>(id));
        }
    }
    selectEvents();
}

bool X11EventTap::wantsBarrierHits() const {
    if (!barriersUp()) return false;
    if (options_.listenToEveryBarrierHit) return true;
    // A hit changes something only when the engine would let that move pass, which it does
    // while every hold-to-release key is down. Then the barriers are taken down, but moves the
    // server handled before that still hit them; hits are heard from the first key down until
    // just after the last one comes up. Otherwise the server holds the pointer alone, and
    // pushing against an edge, however fast the mouse, costs nothing here.
    return holdMask_ != 0 && ((modifierFlags_ & holdMask_) != 0 || releaseBatches_ > 0);
}

void X11EventTap::selectEvents() {
    if (!connection_ || connection_->isLost()) return;
    const MotionSelection wanted = !confinedRect_ ? MotionSelection::none
                                   : pointerHeld_ ? MotionSelection::unpredictable
                                                  : MotionSelection::all;
    const bool hits = wantsBarrierHits();
    static const std::vector<xcb_input_device_id_t> kNoSlaves;
    // Both sides lvalues, or the conditional would copy the list on every look at the pointer.
    const std::vector<xcb_input_device_id_t>& slaves =
        wanted == MotionSelection::unpredictable ? unpredictableSlaves_ : kNoSlaves;
    if (wanted == motionSelection_ && slaves == motionSlaves_ && hits == hitsSelected_) return;
    std::vector<EventMask> masks;
    masks.push_back(
        {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         kMasterEvents |
             (wanted == MotionSelection::all ? std::uint32_t{XCB_INPUT_XI_EVENT_MASK_RAW_MOTION} : 0U) |
             (hits ? std::uint32_t{XCB_INPUT_XI_EVENT_MASK_BARRIER_HIT} : 0U)});
    for (const xcb_input_device_id_t id : motionSlaves_) {
        // A slave that is gone took its selection with it, and naming it would fail the request.
        const bool stillThere = sources_[id] != Source::unknown;
        if (stillThere && std::find(slaves.begin(), slaves.end(), id) == slaves.end()) {
            masks.push_back({{id, 1}, 0});
        }
    }
    for (const xcb_input_device_id_t id : slaves)
        masks.push_back({{id, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION});
    xcb_input_xi_select_events(connection_->get(), connection_->root(),
                               static_cast<std::uint16_t>(masks.size()), &masks[0].head);
    connection_->flush();
    motionSelection_ = wanted;
    motionSlaves_ = slaves;
    hitsSelected_ = hits;
}

void X11EventTap::readOrigin() {
    const auto monitors = monitors_->read();
    monitorRects_.clear();
    for (const MonitorLayout& monitor : monitors) monitorRects_.push_back(monitor.rootRect);
    const Point origin = globalOrigin(monitors);
    if (origin == origin_) return;
    origin_ = origin;
    if (confinedRect_) placeConfinement();
}

// ---- confinement ----------------------------------------------------------------------------

void X11EventTap::confine(const Rect& rect) {
    if (confinedRect_ == rect) return;
    confinedRect_ = rect;
    if (connection_) placeConfinement();
    selectEvents();
}

void X11EventTap::stopConfining() {
    confinedRect_.reset();
    bounds_.reset();
    barriersFailed_ = false;
    pendingMotion_ = false;
    sweepOwed_ = false;
    if (barriersUp()) lowerBarriers();
    selectEvents();
}

void X11EventTap::setHoldToReleaseMask(std::uint64_t mask) {
    holdMask_ = mask;
    updateBarriers();
    selectEvents();
}

std::optional<X11EventTap::Bounds> X11EventTap::boundsOf(const Rect& r) const {
    // The whole pixels the clamp lets the cursor reach: the left and top edges, and one short
    // of the right and bottom edges.
    if (r.width <= 0 || r.height <= 0) return std::nullopt;
    const double left = std::ceil(r.x + origin_.x);
    const double top = std::ceil(r.y + origin_.y);
    const double right = std::floor(r.x + origin_.x + std::max(r.width - 1, 0.0));
    const double bottom = std::floor(r.y + origin_.y + std::max(r.height - 1, 0.0));
    // Barrier coordinates are 16-bit; the far barriers sit one past right and bottom.
    constexpr double lo = std::numeric_limits<std::int16_t>::min();
    constexpr double hi = std::numeric_limits<std::int16_t>::max() - 1;
    if (left > right || top > bottom || left < lo || top < lo || right > hi || bottom > hi)
        return std::nullopt;
    return Bounds{int(left), int(top), int(right), int(bottom)};
}

bool X11EventTap::bringsPointerInto(const Rect& rect) const {
    if (!connection_ || connection_->isLost() || !confinedRect_ || *confinedRect_ == rect) return false;
    if (!pointerHeld_ || !barriersUp() || !bounds_ || !options_.useBarriers || isHoldHeld()) return false;
    const auto to = boundsOf(rect);
    return to && canBringIn(*bounds_, *to);
}

namespace {

// Farther than this the pointer is read and put at the nearest point instead: it would
// otherwise travel as far with the area.
constexpr int kMaxCarry = 32;

}  // namespace

bool X11EventTap::canBringIn(const Bounds& from, const Bounds& to) const {
    // Each edge that came inwards left a strip of the old area outside the new one; a pointer
    // there is carried inwards by the edge's move, which must land it inside and not in the
    // strip on the other side.
    const auto fits = [](int low, int high, int fromLow, int fromHigh) {
        const int lowMove = std::max(low - fromLow, 0);
        const int highMove = std::max(fromHigh - high, 0);
        const int span = high - low + 1;
        return lowMove <= kMaxCarry && highMove <= kMaxCarry && lowMove <= span && highMove <= span &&
               lowMove + highMove <= span;
    };
    return fits(to.left, to.right, from.left, from.right) && fits(to.top, to.bottom, from.top, from.bottom);
}

void X11EventTap::bringIn(const Bounds& from, const Bounds& to) {
    xcb_connection_t* c = connection_->get();
    // The core warp moves the connection's own pointer, and only where the server finds it in
    // the given part of the root (the far edge included, a size of 0 meaning no bound): no
    // reply to wait for, and a pointer elsewhere is not touched.
    useCorePointer();
    // [x0, x1] by [y0, y1], both ends included, each span at least two wide: a size of 0 would
    // reach to the root's far edge. The spans reach one past the strip on a side where the held
    // pointer cannot be, and never further off the root than that.
    const auto strip = [&](int x0, int x1, int y0, int y1, int dx, int dy) {
        x0 = std::max(x0, -1);
        y0 = std::max(y0, -1);
        if (x1 <= x0 || y1 <= y0) return;
        xcb_warp_pointer(c, connection_->root(), XCB_NONE, std::int16_t(x0), std::int16_t(y0),
                         std::uint16_t(x1 - x0), std::uint16_t(y1 - y0), std::int16_t(dx), std::int16_t(dy));
    };
    // Across first, within the old rows; then down or up, across the columns either area has.
    const int rows0 = from.top - 1;
    if (to.left > from.left) strip(from.left - 1, to.left - 1, rows0, from.bottom, to.left - from.left, 0);
    if (to.right < from.right)
        strip(to.right + 1, from.right + 1, rows0, from.bottom, to.right - from.right, 0);
    const int columns0 = std::min(from.left, to.left) - 1;
    const int columns1 = std::max(from.right, to.right);
    if (to.top > from.top) strip(columns0, columns1, from.top - 1, to.top - 1, 0, to.top - from.top);
    if (to.bottom < from.bottom) {
        strip(columns0, columns1, to.bottom + 1, from.bottom + 1, 0, to.bottom - from.bottom);
    }
}

void X11EventTap::placeConfinement() {
    const std::optional<Bounds> bounds = boundsOf(*confinedRect_);
    if (bounds == bounds_ && (barriersUp() || barriersFailed_)) return;
    const std::optional<Bounds> from = bounds_;
    bounds_ = bounds;
    barriersFailed_ = false;
    if (barriersUp() && bounds_ && options_.useBarriers && !isHoldHeld()) {
        // The engine left a pointer held in the old area to the tap when it could bring it in
        // here; it goes in before the new barriers stand.
        const bool carried = pointerHeld_ && from && canBringIn(*from, *bounds_);
        if (carried) bringIn(*from, *bounds_);
        // A moved rectangle: the lines that moved are replaced, each new one standing before
        // the old one goes, and nothing waits for the server.
        barriers_->place(barrierLines(*bounds_));
        ++stats_.barrierPlacements;
        // Otherwise the engine has just read or placed the pointer, as it brings it in before
        // it confines.
        pointerHeld_ = carried || (batchPointer_ && bounds_->contains(*batchPointer_));
        selectEvents();
        return;
    }
    if (barriersUp()) lowerBarriers();
    updateBarriers();
}

void X11EventTap::updateBarriers() {
    if (!connection_ || connection_->isLost()) return;
    // While every hold-to-release modifier is held the engine passes all moves, so the
    // barriers step aside; when one is let go they return and the engine clamps the next move.
    const bool wanted = options_.useBarriers && bounds_ && !barriersFailed_ && !isHoldHeld();
    if (wanted && !barriersUp()) {
        barriersFailed_ = !raiseBarriers();
    } else if (!wanted && barriersUp()) {
        lowerBarriers();
    }
}

PointerBarriers::Lines X11EventTap::barrierLines(const Bounds& b) {
    // Each barrier is an infinite line (-1 leaves it unbounded that way): barriers ending at
    // the corners let diagonal moves through, because the server misplaces the crossing point.
    constexpr int kFar = std::numeric_limits<std::int16_t>::max();
    // The server refuses a barrier at a negative position. A window hanging off the top or left
    // of the screen needs none there: the screen's edge holds the pointer at 0.
    const int left = std::max(b.left, 0);
    const int top = std::max(b.top, 0);
    const int right = std::max(b.right + 1, 0);
    const int bottom = std::max(b.bottom + 1, 0);
    return {{
        {left, -1, left, kFar, XCB_XFIXES_BARRIER_DIRECTIONS_POSITIVE_X},
        {right, -1, right, kFar, XCB_XFIXES_BARRIER_DIRECTIONS_NEGATIVE_X},
        {-1, top, kFar, top, XCB_XFIXES_BARRIER_DIRECTIONS_POSITIVE_Y},
        {-1, bottom, kFar, bottom, XCB_XFIXES_BARRIER_DIRECTIONS_NEGATIVE_Y},
    }};
}

bool X11EventTap::raiseBarriers() {
    if (!barriers_->raise(barrierLines(*bounds_))) {
        log_.engine.error("Pointer barriers could not be placed; confining by warping alone");
        return false;
    }
    // Until the pointer is seen inside; the engine has just read or placed it, as it brings
    // the pointer in before it confines.
    pointerHeld_ = batchPointer_ && bounds_->contains(*batchPointer_);
    selectEvents();
    ++stats_.barrierPlacements;
    return true;
}

void X11EventTap::lowerBarriers() {
    barriers_->lower();
    pointerHeld_ = false;
    selectEvents();
    connection_->flush();
}

bool X11EventTap::onRequestError(const xcb_generic_error_t& error) {
    if (!barriers_ || !barriers_->takeError(error)) return false;
    log_.engine.error("Pointer barriers could not be placed; confining by warping alone");
    barriersFailed_ = true;
    pointerHeld_ = false;
    selectEvents();
    return true;
}

}  // namespace halterby::x11
