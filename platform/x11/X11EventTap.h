#pragma once

// The event tap on an X11 session. XInput 2 raw events of all master devices (motion, button
// press and release, key press) become tapped events; motion is only listened to while it can
// matter (see selectEvents); modifiers come from XKB state and
// positions from barrier events or one pointer query per drained batch. X11 cannot withdraw
// a delivered event, so confinement is made real on the server: while confining, four XFixes
// pointer barriers lie on the rectangle's edges, each permeable only inwards, and moves the
// barriers cannot stop (absolute devices, synthetic absolute motion) are warped back. Synthetic
// motion, whose raw event does not tell relative from absolute, is warped back by the server
// itself only where it finds the pointer outside (bringBack, sweep), with no look and no reply;
// a flood of it is read a few events at a time (holdOffFor).

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include "platform/EventTap.h"
#include "platform/MainQueue.h"
#include "platform/common/Log.h"
#include "platform/x11/BarrierGuard.h"
#include "platform/x11/PointerBarriers.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Monitors.h"

class QTimer;

namespace halterby::x11 {

class X11EventTap final : public EventTap {
public:
    struct Options {
        /// Put up pointer barriers while confining; off leaves only the warp path.
        bool useBarriers = true;
        /// Synthetic (XTest) motion may be absolute, which barriers do not stop, so by default
        /// each batch of it is checked with a pointer query. Where it is known to be relative
        /// it can be trusted like a mouse: the barriers hold it and no query is needed.
        bool syntheticMotionIsRelative = false;
        /// Hear every barrier hit while the barriers stand, not only while a hit can change
        /// anything; costs a wake-up per hit. For comparison in benchmarks.
        bool listenToEveryBarrierHit = false;
        /// Look at every batch of synthetic motion, also when its raw values show that it cannot
        /// have taken the pointer out. For comparison in benchmarks.
        bool lookAtEverySyntheticMove = false;
        /// Bring a held pointer that synthetic motion may have taken out back in on the server,
        /// without a look (see bringBack and sweep); off, such motion is looked at. For
        /// comparison in benchmarks.
        bool bringInWithoutLooking = true;
        /// How often such motion is looked at once all the same, to learn whether it is
        /// relative, whose batches may then wait a little to be read together; none: never.
        std::optional<std::chrono::milliseconds> sampleEvery = std::chrono::milliseconds(50);
    };

    /// Counters of what the tap did, for tests and benchmarks.
    struct Stats {
        std::uint64_t rawEvents = 0;
        std::uint64_t delivered = 0;
        std::uint64_t positionQueries = 0;
        std::uint64_t barrierHits = 0;
        std::uint64_t barrierReleases = 0;
        std::uint64_t barrierPlacements = 0;
        std::uint64_t warps = 0;
        /// Warps the server carries out only where it finds the pointer outside, in one place
        /// (bringBack) or, in a sweep, anywhere outside.
        std::uint64_t conditionalWarps = 0;
        std::uint64_t sweeps = 0;
        /// Batches after which the socket was left unread for a moment (holdOffFor).
        std::uint64_t holdOffs = 0;
    };

    X11EventTap(DisplayEnvironment environment, const Log& log);
    X11EventTap(DisplayEnvironment environment, const Log& log, Options options);
    X11EventTap(const X11EventTap&) = delete;
    X11EventTap& operator=(const X11EventTap&) = delete;
    ~X11EventTap() override;

    /// Opens the tap's own connection. Refused (false, with a log line) in a Wayland session,
    /// without an X server, or when it lacks XInput 2.3, XFixes 5 or XKB.
    bool create(std::uint64_t mask, Callback callback) override;
    void setEnabled(bool enabled) override;
    /// Closes the connection, which also removes the barriers. Not from inside the callback.
    void invalidate() override;
    void warp(Point to) override;
    [[nodiscard]] std::optional<Point> cursorLocation() override;
    /// True while the barriers hold the pointer in the area now confined and `rect` lies so near
    /// it that confine(rect) brings a pointer left outside in by itself, in the same write as the
    /// new barriers: the server moves the pointer only where it finds it in a strip the area
    /// left, and no one waits for a reply.
    [[nodiscard]] bool bringsPointerInto(const Rect& rect) const override;
    void confine(const Rect& rect) override;
    void stopConfining() override;
    void setHoldToReleaseMask(std::uint64_t mask) override;
    /// From the XKB state the tap follows; no round trip.
    [[nodiscard]] std::uint64_t heldModifierFlags() const override { return modifierFlags_; }

    /// Called once if the X connection breaks after creation; the tap is inert from then on.
    /// A connection the guard ended to let the pointer go is opened again instead, on the
    /// queue's next turn, and the confinement put back.
    std::function<void()> onConnectionLost;

    /// Tells `guard` whenever the barriers go up or down; both must outlive the tap.
    void guardBarriers(BarrierGuard& guard, MainQueue& queue);

    [[nodiscard]] const Stats& stats() const { return stats_; }
    /// True while the server-side barriers are up.
    [[nodiscard]] bool hasBarriers() const { return barriersUp(); }
    /// The tap's own connection, absent before create() and after invalidate().
    [[nodiscard]] X11Connection* connection() const { return connection_.get(); }

private:
    enum class Source : std::uint8_t { unknown, relative, unpredictable };
    /// What the motion of one batch needed: the most any of it did.
    enum class BatchMotion : std::uint8_t { none, stayedInside, broughtBack, lookedAt };
    /// How long the socket may go unread after a batch whose motion needed `motion`, if at all;
    /// `seenRelative` when the last look at synthetic motion that may have left showed it relative.
    [[nodiscard]] static std::optional<std::chrono::milliseconds> holdOffFor(BatchMotion motion,
                                                                             bool seenRelative);

    /// Pointer positions the confinement allows, in whole root pixels, edges included.
    struct Bounds {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        [[nodiscard]] bool contains(Point p) const {
            return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
        }
        friend bool operator==(const Bounds&, const Bounds&) = default;
    };

    bool open();
    void reopenAfterLetGo(const std::string& why);
    void handleEvent(const xcb_generic_event_t& event);
    void handleBatchDone();
    void onRawMotion(const xcb_input_raw_motion_event_t& event);
    /// Where a synthetic move put the pointer if it was absolute: where its raw values say,
    /// within the root. Nothing where that cannot be told (an axis missing, a place off every
    /// monitor, from which the server would have put it somewhere near where it was).
    [[nodiscard]] std::optional<Point> absoluteLanding(const xcb_input_raw_motion_event_t& event) const;
    /// Has the server move the pointer from `at`, outside the bounds, onto the nearest point
    /// inside, and only if it finds it there: a move that was absolute went there, one that was
    /// relative left the held pointer inside, where this does not touch it. No reply.
    void bringBack(Point at);
    /// Has the server move the pointer onto the nearest point inside the bounds from wherever
    /// outside it finds it, and leave it alone inside: a few dozen conditional warps, each
    /// shifting one band of the outside by a power of two, no reply. It catches what bringBack
    /// misses, absolute and relative moves of one device mixed faster than the tap reacts; at
    /// most every 5 ms while such motion comes, and once after it stops.
    void sweepSoon();
    void sweep();
    void holdOffAfter(BatchMotion motion);
    /// Reads the pointer right after a synthetic move that may have left; judgeSample tells
    /// from it whether such motion is relative or absolute.
    void takeSample(Point landing);
    void judgeSample();
    /// Has the connection's core requests move the master pointer that moved last.
    void useCorePointer();
    void onRawButton(const xcb_input_raw_button_press_event_t& event, bool pressed);
    void onRawKey(const xcb_input_raw_key_press_event_t& event);
    void onBarrierHit(const xcb_input_barrier_hit_event_t& event);
    void onModifiers(std::uint8_t mods);

    TapVerdict deliver(std::uint32_t type, TapEvent& event);
    void deliverPendingMotion();
    [[nodiscard]] std::uint32_t moveType() const;
    [[nodiscard]] bool isTapped(std::uint32_t type) const;

    /// The pointer in root pixels, read at most once per batch.
    Point pointer();
    std::optional<Point> queryPointer();
    void notePointer(Point root);
    [[nodiscard]] Point toGlobal(Point root) const { return {root.x - origin_.x, root.y - origin_.y}; }

    void readDevices();
    void readOrigin();
    /// Listens to exactly the motion that can need the engine: none while nothing is confined,
    /// only devices the barriers cannot stop while they hold the pointer, and every device
    /// otherwise. A mouse moving inside a confined window then costs nothing at all. Barrier
    /// hits likewise, only while wantsBarrierHits().
    void selectEvents();
    [[nodiscard]] bool wantsBarrierHits() const;
    void placeConfinement();
    [[nodiscard]] std::optional<Bounds> boundsOf(const Rect& rect) const;
    /// Whether the server can bring a pointer held in `from` into `to` by itself (see
    /// bringsPointerInto); bringIn has it do so.
    [[nodiscard]] bool canBringIn(const Bounds& from, const Bounds& to) const;
    void bringIn(const Bounds& from, const Bounds& to);
    void updateBarriers();
    [[nodiscard]] static PointerBarriers::Lines barrierLines(const Bounds& bounds);
    bool raiseBarriers();
    void lowerBarriers();
    [[nodiscard]] bool barriersUp() const { return barriers_ && barriers_->isUp(); }
    /// A replacement the server refused: the lock goes on by warping alone.
    bool onRequestError(const xcb_generic_error_t& error);
    [[nodiscard]] bool isHoldHeld() const {
        return holdMask_ != 0 && (modifierFlags_ & holdMask_) == holdMask_;
    }

    DisplayEnvironment environment_;
    const Log& log_;
    Options options_;
    BarrierGuard* guard_ = nullptr;
    MainQueue* queue_ = nullptr;
    std::unique_ptr<X11Connection> connection_;
    std::unique_ptr<X11Monitors> monitors_;
    std::unique_ptr<PointerBarriers> barriers_;  // on connection_, gone before it
    Callback callback_;
    std::uint64_t mask_ = 0;
    bool enabled_ = false;

    std::uint8_t xinputOpcode_ = 0;
    std::uint8_t xkbFirstEvent_ = 0;
    xcb_atom_t xtestDeviceAtom_ = XCB_ATOM_NONE;
    std::array<Source, 256> sources_{};
    std::array<xcb_input_device_id_t, 256> masterOf_{};  // of each slave pointer
    std::vector<xcb_input_device_id_t> unpredictableSlaves_;
    std::array<bool, 256> isSynthetic_{};  // XTest slaves, whose motion may be relative or absolute
    std::vector<Rect> monitorRects_;       // root pixels
    enum class MotionSelection : std::uint8_t { none, unpredictable, all };
    MotionSelection motionSelection_ = MotionSelection::none;
    std::vector<xcb_input_device_id_t> motionSlaves_;  // slaves whose motion is selected
    xcb_input_device_id_t pointerDevice_ = 2;          // the master pointer that moved last
    // The master pointer the connection's core requests move; none until it was set.
    xcb_input_device_id_t corePointer_ = 0;
    bool devicesChanged_ = false;
    bool layoutChanged_ = false;

    Point origin_;  // root pixels of the global origin
    std::uint64_t modifierFlags_ = 0;
    std::uint64_t holdMask_ = 0;
    std::uint32_t buttonsDown_ = 0;  // bit n-1 for X button n

    std::optional<Rect> confinedRect_;  // global space
    std::optional<Bounds> bounds_;      // root pixels
    bool barriersFailed_ = false;       // placing them failed for the current bounds
    // True once the pointer was seen inside the bounds while the barriers were up: from then
    // on relative devices cannot take it out, so their moves need no query.
    bool pointerHeld_ = false;

    bool hitsSelected_ = false;
    int releaseBatches_ = 0;  // batches left in which hits are heard after the hold keys came up

    // A synthetic move that may have left was brought back without a look and wants a sweep.
    bool sweepOwed_ = false;
    std::chrono::steady_clock::time_point lastSweep_;
    std::unique_ptr<QTimer> sweepTimer_;

    BatchMotion batchMotion_ = BatchMotion::none;
    // A look at the pointer right after a synthetic move that may have left, and where that
    // move would have put it if it was absolute; spoilt when another move came before it.
    struct Sample {
        std::uint32_t sequence = 0;
        Point landing;
        Point at;
        bool isSpoilt = false;
    };
    std::optional<Sample> sample_;
    std::chrono::steady_clock::time_point lastSample_;
    enum class SyntheticSeen : std::uint8_t { unknown, relative, absolute };
    SyntheticSeen syntheticSeen_ = SyntheticSeen::unknown;

    bool pendingMotion_ = false;
    std::optional<Point> batchPointer_;  // root pixels, valid until the next move or batch end
    Point lastPointer_;                  // root pixels
    Stats stats_;
};

}  // namespace halterby::x11
